# tests of src/mcp

# A stand-in for ssh and other listeners, copied under the process name a test needs.
add_executable(mcp_helper ${CMAKE_CURRENT_LIST_DIR}/mcp_helper.cpp)

foreach(unit mcpserver portprobe snapshot listtunnels findroute)
    ferrobay_add_test(tst_${unit} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${unit}.cpp)
    target_compile_definitions(tst_${unit} PRIVATE MCP_HELPER="$<TARGET_FILE:mcp_helper>")
    add_dependencies(tst_${unit} mcp_helper)
endforeach()
