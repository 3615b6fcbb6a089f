# The updater is its own library: only the desktop application, the tools and the tests link
# it, so the tool server and headless mode never map OpenSSL or libarchive.
add_library(ferrobay_update STATIC
    ${CMAKE_CURRENT_LIST_DIR}/BundleSeal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateError.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateManifest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateSteps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Updater.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdaterInstall.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Version.cpp)
target_link_libraries(ferrobay_update PUBLIC ferrobay_core PRIVATE OpenSSL::Crypto LibArchive::LibArchive)

# Seals a bundle for release with the private key (which lives outside the repository).
add_executable(sign-bundle ${PROJECT_SOURCE_DIR}/tools/sign-bundle/main.cpp)
target_link_libraries(sign-bundle PRIVATE ferrobay_update OpenSSL::Crypto)

# The application bundle the updater replaces: Ferrobay.app/Contents/{Info.plist,MacOS/ferrobay}.
# MacOS/Ferrobay links to the executable: it is the name the swap script starts.
set(FERROBAY_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Ferrobay.app)
# The shared core, the optional modules and, when built, the desktop UI library sit beside
# the executable.
set(FERROBAY_BUNDLE_UI_COPY "")
set(FERROBAY_BUNDLE_UI_TARGET "")
if(FERROBAY_BUILD_UI)
    set(FERROBAY_BUNDLE_UI_COPY COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ferrobay-ui> ${FERROBAY_BUNDLE_DIR}/Contents/MacOS/)
    set(FERROBAY_BUNDLE_UI_TARGET ferrobay-ui)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${CMAKE_CURRENT_BINARY_DIR}/update/Info.plist @ONLY)
add_custom_command(
    OUTPUT ${FERROBAY_BUNDLE_DIR}/Contents/MacOS/ferrobay ${FERROBAY_BUNDLE_DIR}/Contents/Info.plist
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FERROBAY_BUNDLE_DIR}/Contents/MacOS
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/update/Info.plist ${FERROBAY_BUNDLE_DIR}/Contents/Info.plist
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ferrobay> ${FERROBAY_BUNDLE_DIR}/Contents/MacOS/ferrobay
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ferrobay-keyring> ${FERROBAY_BUNDLE_DIR}/Contents/MacOS/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ferrobay-sleep> ${FERROBAY_BUNDLE_DIR}/Contents/MacOS/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ferrobay_core> ${FERROBAY_BUNDLE_DIR}/Contents/MacOS/
    ${FERROBAY_BUNDLE_UI_COPY}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${FERROBAY_BUNDLE_DIR}/Contents/MacOS/Ferrobay
    COMMAND ${CMAKE_COMMAND} -E create_symlink ferrobay ${FERROBAY_BUNDLE_DIR}/Contents/MacOS/Ferrobay
    DEPENDS ferrobay ferrobay-keyring ferrobay-sleep ferrobay_core ${FERROBAY_BUNDLE_UI_TARGET} ${CMAKE_CURRENT_BINARY_DIR}/update/Info.plist
    COMMENT "Assembling Ferrobay.app"
    VERBATIM)
add_custom_target(bundle ALL DEPENDS ${FERROBAY_BUNDLE_DIR}/Contents/MacOS/ferrobay)
