# windows widget tests: settings, PAC editor, exceptions, quick add, About, launch at login.
foreach(test pachighlighter settingsview paceditor exceptionseditor aboutview)
    ferrobay_add_test(tst_${test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows/tst_${test}.cpp LIBS ferrobay-ui)
endforeach()
