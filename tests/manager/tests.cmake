ferrobay_add_test(tst_tunnelmanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tunnelmanager.cpp)
ferrobay_add_test(tst_realtunnel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_realtunnel.cpp)
ferrobay_add_test(tst_password SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_password.cpp)
ferrobay_add_test(tst_sshoutput SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sshoutput.cpp)
ferrobay_add_test(tst_keyringunavailable SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keyringunavailable.cpp)
ferrobay_add_test(tst_forwardfailures SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_forwardfailures.cpp)
ferrobay_add_test(tst_reconnectpolicy
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_reconnectpolicy.cpp ${CMAKE_CURRENT_LIST_DIR}/../platform/StandInLogind.cpp
    LIBS Qt6::DBus)
ferrobay_add_test(tst_headless SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_headless.cpp)
ferrobay_add_test(tst_testsetup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_testsetup.cpp)
