target_sources(ferrobay_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AgentSocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BuildId.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileDescriptor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InfoPlist.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileIO.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeychainStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyringModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoginItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleLoader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetworkWatcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SleepModule.cpp)
