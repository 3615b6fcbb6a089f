#pragma once

#include "model/SSHHost.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

/// A private sshd on a free loopback port, with its own host key and a client key that may
/// log in as the current user. Stops its sshd when destroyed.
class SshdFixture
{
public:
    struct Config
    {
        bool passwordAuthentication = false;
        QStringList extraLines; // appended to sshd_config
    };

    explicit SshdFixture(Config config);
    SshdFixture() : SshdFixture(Config()) {}
    ~SshdFixture();

    /// Starts sshd and waits until it accepts connections; false with a reason in error().
    bool start();
    QString error() const { return m_error; }

    quint16 port() const { return m_port; }
    QString configFile() const { return m_dir.path() + QStringLiteral("/sshd_config"); }
    QString pidFile() const { return m_dir.path() + QStringLiteral("/sshd.pid"); }
    QString clientKey() const { return m_dir.path() + QStringLiteral("/client_key"); }
    QString userName() const;
    /// A key-authenticated host for this server, without rules.
    SSHHost host(const QString &name = QStringLiteral("Test server")) const;
    /// A password-authenticated host for this server logging in as `user`, without rules.
    SSHHost passwordHost(const QString &user, const QString &name = QStringLiteral("Password server")) const;

    /// sshd is installed and can run here (tests skip otherwise).
    static bool available();
    /// A loopback TCP port that nothing listens on right now.
    static quint16 freePort();

private:
    Config m_config;
    QTemporaryDir m_dir;
    QProcess m_sshd;
    quint16 m_port = 0;
    QString m_error;
};
