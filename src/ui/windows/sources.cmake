# Settings, PAC editor, exceptions editor, quick add and About.
file(GLOB FERROBAY_WINDOWS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(ferrobay-ui PRIVATE ${FERROBAY_WINDOWS_SOURCES})
