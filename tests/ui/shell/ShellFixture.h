#pragma once

#include "TestHome.h"
#include "model/SSHHost.h"
#include "ui/shell/FerrobayApp.h"

#include <QSettings>

#include <memory>

/// A desktop application in a temporary home: a fake ssh that stays up (or fails for host
/// names containing "fail"), no PAC server, no update checks.
class ShellFixture
{
public:
    ShellFixture();
    ~ShellFixture();

    /// Writes hosts.json and builds the application on it.
    FerrobayApp &start(const QList<SSHHost> &hosts, TunnelManagerOptions adjust(TunnelManagerOptions) = nullptr);
    FerrobayApp &app() { return *m_app; }
    TunnelManager &manager() { return m_app->manager(); }
    TestHome &home() { return *m_home; }
    /// The names in hosts.json, in order.
    QStringList storedNames() const;

    static SSHHost host(const QString &name, const QString &hostname = {});

    /// Written as hosts.json instead of the encoded list when not empty (set before start()).
    QByteArray hostsFileBytes;

    /// The updater's idea of the running executable (set before start()).
    QString executablePath;

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<FerrobayApp> m_app;
};

/// A menu text as shown: "&&" is a literal "&".
QString shownText(const QString &menuText);
