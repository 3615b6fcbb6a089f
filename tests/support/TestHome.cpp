/*
 * Points the process environment into a temporary home for the life of a TestHome. The constructor
 * records HOME and the XDG variables, then sets each to a folder inside the temporary directory
 * and creates a private runtime folder. The destructor restores only the variables that still
 * point into this home. The path getters build the application's data, settings, log and runtime
 * locations from the same root, and managerOptions passes them to a TunnelManager. testData loads
 * fixture bytes from the test data folder and ends the run when one is missing.
 */
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

const char *const homeVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                     "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

} // namespace

TestHome::TestHome()
{
    // Recorded before any qputenv, with nullopt for an unset variable, so the destructor can unset
    // it again instead of leaving it set to an empty value.
    for (const char *name : homeVariables)
        m_oldEnvironment.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    const QString home = m_dir.path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + u"/.local/share"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + u"/.config"_s).toUtf8());
    qputenv("XDG_STATE_HOME", (home + u"/.local/state"_s).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + u"/.cache"_s).toUtf8());
    // The runtime folder is created and limited to owner read, write and execute (0700) before
    // XDG_RUNTIME_DIR is pointed at it.
    QDir().mkpath(runtimeDir());
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Askpass scripts, the single-instance lock and its socket go here, never into the real
    // runtime folder (where they could meet a running Ferrobay or another test's).
    qputenv("XDG_RUNTIME_DIR", runtimeDir().toUtf8());
}

TestHome::~TestHome()
{
    // Only what still points here: `m_home = std::make_unique<TestHome>()` makes the next home
    // before this one goes, and its variables must stay.
    const QByteArray here = path().toUtf8();
    for (const auto &[name, value] : std::as_const(m_oldEnvironment)) {
        // A prefix test against this home's path: a newer TestHome has a different temporary path,
        // so its values fail the test and are left alone.
        if (!qgetenv(name).startsWith(here))
            continue;
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

QString TestHome::dataDir() const
{
    return path() + u"/.local/share/Ferrobay"_s;
}

QString TestHome::settingsFile() const
{
    return path() + u"/.config/Ferrobay/com.ferrobay.app.conf"_s;
}

QString TestHome::logDir() const
{
    return path() + u"/.local/state/Ferrobay/logs"_s;
}

QString TestHome::runtimeDir() const
{
    return path() + u"/run"_s;
}

QString TestHome::write(const QString &relativePath, const QByteArray &bytes) const
{
    const QString file = path() + u'/' + relativePath;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    // When the open fails nothing is written but the path is still returned, so a caller only
    // notices when it reads the file back.
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
    return file;
}

TunnelManagerOptions TestHome::managerOptions(QSettings *settings) const
{
    TunnelManagerOptions o;
    o.hostsFile = dataDir() + u"/hosts.json"_s;
    o.logDir = logDir();
    o.askpassDir = runtimeDir();
    o.settings = settings;
    // A one-millisecond second keeps anything the manager counts in seconds short in tests.
    o.second = std::chrono::milliseconds(1);
    o.pacPort = 0;
    o.startPacServer = false;
    return o;
}

QByteArray testData(const QString &relativePath)
{
    QFile file(QStringLiteral(FERROBAY_TEST_DATA) + u'/' + relativePath);
    // qFatal ends the whole test run, not just the current test function.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relativePath));
    return file.readAll();
}
