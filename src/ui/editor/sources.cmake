# The host editor: header, three tabs, forwarding table, and the new-host sheet.
target_sources(ferrobay-ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AdvancedTabView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectionTabView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorStyle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ForwardingRuleRow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ForwardingTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GeneralTabView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IdentityFileChooser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LegendDot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NewHostSheet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NumberField.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TintedCell.cpp)
