# Folder sync: adopting a large host list that arrived through the shared folder.
ferrobay_add_bench(bench_sync SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_bench.cpp)
