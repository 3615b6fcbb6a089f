# tests of src/manager
