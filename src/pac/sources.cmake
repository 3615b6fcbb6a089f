target_sources(ferrobay_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PacCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PacKeeper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PacGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PacImporter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PacServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PacServerLoop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProxyExceptions.cpp)
