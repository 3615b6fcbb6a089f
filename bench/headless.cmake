# Start-up (spawn -> real PAC answered) and exit (SIGTERM -> reaped) of the headless mode.
add_executable(headless_driver ${CMAKE_CURRENT_LIST_DIR}/headless_driver.cpp)
