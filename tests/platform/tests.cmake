# tests of src/platform
ferrobay_add_test(tst_keychainstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keychainstore.cpp)
ferrobay_add_test(tst_agentsocket SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_agentsocket.cpp)
ferrobay_add_test(tst_networkwatcher SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_networkwatcher.cpp)
ferrobay_add_test(tst_sleepmodule
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sleepmodule.cpp ${CMAKE_CURRENT_LIST_DIR}/StandInLogind.cpp
    LIBS Qt6::DBus)
ferrobay_add_test(tst_loginitem SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loginitem.cpp)
ferrobay_add_test(tst_fileio SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fileio.cpp)
ferrobay_add_test(tst_singleinstance SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_singleinstance.cpp)
