# tests of src/pac
