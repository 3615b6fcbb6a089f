# tests of src/platform
ferrobay_add_test(tst_keychainstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keychainstore.cpp)
ferrobay_add_test(tst_agentsocket SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_agentsocket.cpp)
