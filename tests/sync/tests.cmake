# tests of src/sync
ferrobay_add_test(tst_coretunnelimporter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coretunnelimporter.cpp)
ferrobay_add_test(tst_backup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backup.cpp)
ferrobay_add_test(tst_foldersync SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_foldersync.cpp)
ferrobay_add_test(tst_tunnelmanagersync SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tunnelmanagersync.cpp)
