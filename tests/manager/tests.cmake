ferrobay_add_test(tst_tunnelmanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tunnelmanager.cpp)
