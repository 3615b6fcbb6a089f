/*
 * Builds a full FerrobayApp inside a temporary home for shell tests. The constructor makes the
 * home and an INI settings file with automatic updates off. start() writes a fake ssh script and
 * hosts.json, then constructs the application on them. The destructor tears everything down in
 * reverse, and app() and manager() may only be called after start().
 */
#include "ShellFixture.h"

#include "model/HostJson.h"

#include <QFile>

using namespace Qt::StringLiterals;

ShellFixture::ShellFixture()
    : m_home(std::make_unique<TestHome>()),
      m_settings(std::make_unique<QSettings>(m_home->settingsFile(), QSettings::IniFormat))
{
    m_settings->setValue(u"autoUpdate"_s, false);
}

ShellFixture::~ShellFixture()
{
    // The application was given the settings pointer, so it goes first, then the settings before
    // the home that holds their file.
    m_app.reset();
    m_settings.reset();
    m_home.reset();
}

FerrobayApp &ShellFixture::start(const QList<SSHHost> &hosts, TunnelManagerOptions adjust(TunnelManagerOptions))
{
    // The script walks to its last argument; if that contains fail it prints a refusal and exits
    // 255, otherwise it sleeps so the connection stays up.
    const QString ssh = m_home->write(u"fake-ssh"_s,
                                      "#!/bin/sh\n"
                                      "for last; do :; done\n"
                                      "case \"$last\" in *fail*) echo 'Connection refused' >&2; exit 255 ;; esac\n"
                                      "exec sleep 600\n");
    // Owner-only read, write and execute, so the manager can run the script.
    QFile::setPermissions(ssh, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_home->write(u".local/share/Ferrobay/hosts.json"_s,
                  hostsFileBytes.isEmpty() ? HostJson::encodeList(hosts) : hostsFileBytes);
    FerrobayApp::Options options;
    options.manager = m_home->managerOptions(m_settings.get());
    options.manager.sshProgram = ssh;
    // Connecting stays connecting and a failure waits: states hold still while a test looks.
    options.manager.settleSeconds = 1'000'000;
    options.manager.backoffBaseSeconds = 1'000'000;
    options.manager.backoffCapSeconds = 1'000'000;
    // adjust runs after all defaults are set, so it can override any of them, the fake ssh
    // included.
    if (adjust)
        options.manager = adjust(options.manager);
    options.updater.settings = m_settings.get();
    options.updater.defaultFeedURL = u"http://127.0.0.1:9/appcast.json"_s;
    options.updater.executablePath = executablePath;
    options.updater.tempDir = m_home->path() + u"/tmp"_s;
    m_app = std::make_unique<FerrobayApp>(std::move(options));
    return *m_app;
}

QStringList ShellFixture::storedNames() const
{
    QFile file(m_home->dataDir() + u"/hosts.json"_s);
    QStringList names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    // A file that does not decode gives an empty list, the same as a missing file.
    for (const SSHHost &host : HostJson::decodeList(file.readAll()).value_or(QList<SSHHost>()))
        names << host.name;
    return names;
}

SSHHost ShellFixture::host(const QString &name, const QString &hostname)
{
    SSHHost host;
    host.name = name;
    // An empty hostname defaults to the name plus .example, so host(u"db") gets db.example.
    host.hostname = hostname.isEmpty() ? name + u".example"_s : hostname;
    host.connectOnStartup = false;
    return host;
}

QString shownText(const QString &menuText)
{
    QString text = menuText;
    // Only doubled ampersands collapse; "Save && Quit" becomes "Save & Quit", and a single & is
    // left as it is.
    return text.replace(u"&&"_s, u"&"_s);
}
