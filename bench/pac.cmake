# PAC generation (Google Benchmark), and the server and latency probe used by pac-serve.sh.
ferrobay_add_bench(bench_pac_generate SOURCES ${CMAKE_CURRENT_LIST_DIR}/pac-generate.cpp)

add_executable(bench_pac_server ${CMAKE_CURRENT_LIST_DIR}/pac-server.cpp)
target_link_libraries(bench_pac_server PRIVATE ferrobay_core)

add_executable(bench_pac_probe ${CMAKE_CURRENT_LIST_DIR}/pac-probe.cpp)

add_executable(bench_pac_flood ${CMAKE_CURRENT_LIST_DIR}/pac-flood.cpp)
