target_sources(ferrobay_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SSHHost.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostJson.cpp)
