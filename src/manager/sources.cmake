target_sources(ferrobay_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ForwardFailure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Headless.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SshOutput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SshOutputReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TunnelManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TunnelManagerHosts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TunnelManagerPac.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TunnelManagerPorts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TunnelManagerStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TunnelManagerSync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TunnelSupervisor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TunnelSupervisorLaunch.cpp)
