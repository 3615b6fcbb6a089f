# Widget tests run offscreen; each area keeps its own list.
foreach(area shell editor windows)
    include(${CMAKE_CURRENT_LIST_DIR}/${area}.cmake)
endforeach()
