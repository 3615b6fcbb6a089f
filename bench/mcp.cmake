# The assistant tool server: the cost of one list_tunnels / find_route call and of the port
# probe, and a driver that times a whole process from spawn to its first answer.
ferrobay_add_bench(bench_mcp SOURCES ${CMAKE_CURRENT_LIST_DIR}/mcp_tools.cpp)

add_executable(mcp_startup_driver ${CMAKE_CURRENT_LIST_DIR}/mcp_startup_driver.cpp)

# The same answer from a program on Qt Core and Network only: what linking costs beyond that.
add_executable(mcp_reference_server ${CMAKE_CURRENT_LIST_DIR}/mcp_reference_server.cpp)
target_link_libraries(mcp_reference_server PRIVATE Qt6::Core Qt6::Network)
target_link_options(mcp_reference_server PRIVATE -Wl,--no-as-needed)
