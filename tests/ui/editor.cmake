# Host editor widget tests, driven offscreen with real clicks and keys.
ferrobay_add_test(tst_hosteditor SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor/tst_hosteditor.cpp
    LIBS ferrobay-ui)
ferrobay_add_test(tst_newhostsheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor/tst_newhostsheet.cpp
    LIBS ferrobay-ui)
