# The host list's JSON: decoding and encoding against Qt's JSON and Python's json module.
ferrobay_add_bench(bench_hostjson SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostjson_bench.cpp)
