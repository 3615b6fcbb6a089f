/*
 * Builds Ferrobay's file locations from XDG variables, Qt's standard locations and the home
 * directory.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QString xdgDir(const char *variable, const QString &fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // Only an absolute value counts: XDG_STATE_HOME=state is ignored and ~/.local/state is used
    // instead.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + u'/' + fallbackUnderHome;
}

} // namespace

namespace Paths {

QString dataDir()
{
    // Here Qt reads the XDG variable itself, with its own fallback.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Ferrobay"_s;
}

QString hostsFile()
{
    return dataDir() + u"/hosts.json"_s;
}

QString logDir()
{
    return xdgDir("XDG_STATE_HOME", u".local/state"_s) + u"/Ferrobay/logs"_s;
}

QString pacCacheFile()
{
    return xdgDir("XDG_CACHE_HOME", u".cache"_s) + u"/Ferrobay/proxy.pac.cache"_s;
}

QString settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + u"/Ferrobay/com.ferrobay.app.conf"_s;
}

QString runtimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder that is set but missing falls back to the temporary directory, as an unset
    // one does.
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir::cleanPath(runtime);
    return QDir::tempPath();
}

} // namespace Paths
