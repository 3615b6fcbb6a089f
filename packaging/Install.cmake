# Installing: the executable, its UI library and its modules (keyring, sleep watcher) together
# in a private folder (lib/ferrobay), because the executable loads them from beside itself and
# nowhere else; a command in bin, the menu entry and the icon where desktops look for them.
# `make package` turns the same rules into a .deb.
include(GNUInstallDirs)

set(FERROBAY_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/ferrobay)
install(TARGETS ferrobay RUNTIME DESTINATION ${FERROBAY_PRIVATE_DIR})
# The core is a shared library the executable and the UI library both use.
install(TARGETS ferrobay_core LIBRARY DESTINATION ${FERROBAY_PRIVATE_DIR} NAMELINK_SKIP)
install(TARGETS ferrobay-keyring ferrobay-sleep LIBRARY DESTINATION ${FERROBAY_PRIVATE_DIR})
if(TARGET ferrobay-ui)
    install(TARGETS ferrobay-ui LIBRARY DESTINATION ${FERROBAY_PRIVATE_DIR} NAMELINK_SKIP)
endif()
# bin/ferrobay is a relative link, so the executable still resolves its own folder.
file(RELATIVE_PATH FERROBAY_LINK_TARGET /${CMAKE_INSTALL_BINDIR} /${FERROBAY_PRIVATE_DIR}/ferrobay)
install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    message(STATUS \"Installing: \${bindir}/ferrobay -> ${FERROBAY_LINK_TARGET}\")
    file(CREATE_LINK \"${FERROBAY_LINK_TARGET}\" \"\${bindir}/ferrobay\" SYMBOLIC)
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ferrobay.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/ui/icons/ferrobay.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferrobay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ferrobay)
set(CPACK_PACKAGE_CONTACT "Ferrobay maintainers <maintainers@ferrobay.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps your SSH tunnels open")
set(CPACK_PACKAGE_DESCRIPTION "Runs each configured SSH host with its Local, Remote and Dynamic forwards
as a supervised ssh process that reconnects when it drops. Serves a PAC file
for the SOCKS tunnels, syncs the host list through a shared folder, keeps
passwords in the desktop keyring and offers a read-only tool server for
coding assistants (ferrobay --mcp).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://ferrobay.app)
# Shared libraries from what the binaries link; the rest is what they run or load by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openssh-client, lsof, libqt6svg6, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
include(CPack)
