target_sources(ferrobay-ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ContentView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FerrobayApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilePanels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostDetailView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostFilterModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostListModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostRow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostStatus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MenuBarContent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MenuBarHostItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MenuBarIcon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SidebarView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SymbolIcon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowRegistry.cpp)
