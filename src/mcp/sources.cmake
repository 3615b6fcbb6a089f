target_sources(ferrobay_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FindRoute.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostLines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListTunnels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MCPServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetlinkProbe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortProbe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Snapshot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SnapshotCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Target.cpp)
