# shell widget tests: ferrobay_add_test(... LIBS ferrobay-ui)
add_library(ferrobay_shelltestsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/shell/ShellFixture.cpp)
target_link_libraries(ferrobay_shelltestsupport PUBLIC ferrobay_testsupport ferrobay-ui)
target_include_directories(ferrobay_shelltestsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/shell)

ferrobay_add_test(tst_hostlistsignals SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/tst_hostlistsignals.cpp)
ferrobay_add_test(tst_traymenu SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/tst_traymenu.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/../update/UpdateHost.cpp LIBS ferrobay_shelltestsupport)
target_include_directories(tst_traymenu PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../update)
ferrobay_add_test(tst_mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/tst_mainwindow.cpp
                  LIBS ferrobay_shelltestsupport)
ferrobay_add_test(tst_keyringfailure SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/tst_keyringfailure.cpp
                  LIBS ferrobay_shelltestsupport)
ferrobay_add_test(tst_desktopstart SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/tst_desktopstart.cpp)
add_dependencies(tst_desktopstart ferrobay-ui)
