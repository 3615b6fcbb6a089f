#pragma once

#include <QString>

/// Where Ferrobay keeps its files on this system (XDG locations on Linux).
namespace Paths {

/// $XDG_DATA_HOME/Ferrobay (~/.local/share/Ferrobay).
QString dataDir();
/// dataDir()/hosts.json.
QString hostsFile();
/// $XDG_STATE_HOME/Ferrobay/logs (~/.local/state/Ferrobay/logs).
QString logDir();
/// $XDG_CACHE_HOME/Ferrobay/proxy.pac.cache (~/.cache/Ferrobay): the PAC kept for the next start.
QString pacCacheFile();
/// $XDG_CONFIG_HOME/Ferrobay/com.ferrobay.app.conf.
QString settingsFile();
/// $XDG_RUNTIME_DIR when set (private to the user), else the temporary directory.
QString runtimeDir();

} // namespace Paths
