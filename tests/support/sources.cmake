target_sources(ferrobay_testsupport PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FolderSyncPoll.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SshdFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestHome.cpp)
