# tests of src/mcp
