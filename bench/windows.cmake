# Windows: PAC editor keystrokes on a 1 MB PAC and opening the settings window (windows.sh).
if(TARGET ferrobay-ui)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    ferrobay_add_bench(bench_windows SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_bench.cpp
                       LIBS ferrobay-ui Qt6::Test)
endif()
