# Self-update: hashing the downloaded archive and walking a bundle for its seal.
ferrobay_add_bench(bench_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_bench.cpp LIBS ferrobay_update)
