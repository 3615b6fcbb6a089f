# The assistant tool server: the cost of one list_tunnels / find_route call and of the port
# probe, and a driver that times a whole process from spawn to its first answer.
ferrobay_add_bench(bench_mcp SOURCES ${CMAKE_CURRENT_LIST_DIR}/mcp_tools.cpp)

add_executable(mcp_startup_driver ${CMAKE_CURRENT_LIST_DIR}/mcp_startup_driver.cpp)
