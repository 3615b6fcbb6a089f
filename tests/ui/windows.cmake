# windows widget tests: settings, PAC editor, exceptions, quick add, About, launch at login.
foreach(test pachighlighter paceditor exceptionseditor aboutview)
    ferrobay_add_test(tst_${test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows/tst_${test}.cpp LIBS ferrobay-ui)
endforeach()
# The Updates pane meets a real feed served over loopback.
ferrobay_add_test(tst_settingsview SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows/tst_settingsview.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/../update/UpdateHost.cpp LIBS ferrobay-ui)
target_include_directories(tst_settingsview PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)

# Installing: the layout under a prefix, and the installed executable loading its UI library and
# keyring module from its own folder.
add_test(NAME install_layout COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/check-install.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install_layout PROPERTIES TIMEOUT 120)
