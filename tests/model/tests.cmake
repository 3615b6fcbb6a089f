ferrobay_add_test(tst_hostmodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostmodel.cpp)
ferrobay_add_test(tst_hostjsonreference SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostjsonreference.cpp)
