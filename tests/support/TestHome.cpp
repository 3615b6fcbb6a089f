#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

TestHome::TestHome() : m_oldHome(qgetenv("HOME"))
{
    const QString home = m_dir.path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + u"/.local/share"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + u"/.config"_s).toUtf8());
    qputenv("XDG_STATE_HOME", (home + u"/.local/state"_s).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + u"/.cache"_s).toUtf8());
    QDir().mkpath(home + u"/run"_s);
    QFile::setPermissions(home + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TestHome::~TestHome()
{
    qputenv("HOME", m_oldHome);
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
    o.second = std::chrono::milliseconds(1);
    o.pacPort = 0;
    o.startPacServer = false;
    return o;
}

QByteArray testData(const QString &relativePath)
{
    QFile file(QStringLiteral(FERROBAY_TEST_DATA) + u'/' + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relativePath));
    return file.readAll();
}
