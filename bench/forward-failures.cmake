# The log path with and without reading ssh's output for failed forwards (forward-failures.sh).
ferrobay_add_bench(bench_forward_failures SOURCES ${CMAKE_CURRENT_LIST_DIR}/forward_failures_bench.cpp)
