# tests of src/update
