target_sources(ferrobay_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Backup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CoreTunnelImporter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderSync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImportError.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImportResult.cpp)
