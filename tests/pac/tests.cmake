# tests of src/pac
ferrobay_add_test(tst_pacgenerator SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pacgenerator.cpp)
ferrobay_add_test(tst_proxyexceptions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_proxyexceptions.cpp)
ferrobay_add_test(tst_pacserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pacserver.cpp)
