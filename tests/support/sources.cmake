target_sources(ferrobay_testsupport PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TestHome.cpp)
