target_sources(ferrobay-ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SymbolIcon.cpp)
