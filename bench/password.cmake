# Password hosts: the longest event-loop stall while 50 of them connect at once (password.sh).
ferrobay_add_bench(bench_password SOURCES ${CMAKE_CURRENT_LIST_DIR}/password_bench.cpp)
