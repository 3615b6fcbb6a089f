# The desktop windows with many hosts (offscreen) and the desktop process's memory.
if(FERROBAY_BUILD_UI)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    add_executable(desktop_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_bench.cpp)
    target_link_libraries(desktop_bench PRIVATE ferrobay-ui Qt6::Test)
endif()
