# tests of src/pac
ferrobay_add_test(tst_pacgenerator SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pacgenerator.cpp)
ferrobay_add_test(tst_proxyexceptions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_proxyexceptions.cpp)
ferrobay_add_test(tst_pacserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pacserver.cpp)
ferrobay_add_test(tst_pacimporter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pacimporter.cpp)
ferrobay_add_test(tst_pacmanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pacmanager.cpp)
ferrobay_add_test(tst_paccache SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_paccache.cpp)
# The importer and the exception reader must stay linear on hostile text with the regular
# expression interpreter too, not only where PCRE2's JIT compiler is available.
foreach(name tst_pacimporter tst_proxyexceptions)
    add_test(NAME ${name}_nojit COMMAND ${name})
    set_tests_properties(${name}_nojit PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;QT_ENABLE_REGEXP_JIT=0"
        TIMEOUT 300)
endforeach()
