target_sources(ferrobay_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SSHHost.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostJson.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostJsonReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostJsonWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonFields.cpp)
find_package(simdjson REQUIRED)
target_link_libraries(ferrobay_core PRIVATE simdjson::simdjson)
