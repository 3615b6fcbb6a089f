/*
 * Runs a private sshd on a loopback port for tests. start makes host and client keys in the
 * fixture's own folder, authorizes the client key, writes an sshd_config and waits until the
 * server greets with an SSH banner. host and passwordHost then build SSHHost entries pointing at
 * that server, for key or password login. On failure start leaves a message in m_error and returns
 * false; the destructor stops the server and kills it if it ignores terminate for 3 seconds.
 */
#include "SshdFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString sshdProgram = u"/usr/sbin/sshd"_s;

// Waits up to 30 seconds; a timeout, crash or nonzero exit writes the program's path and its
// stderr into *error, so error must not be null.
bool run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = program + u": "_s + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

SshdFixture::SshdFixture(Config config) : m_config(std::move(config)) {}

SshdFixture::~SshdFixture()
{
    if (m_sshd.state() != QProcess::NotRunning) {
        m_sshd.terminate();
        if (!m_sshd.waitForFinished(3000))
            m_sshd.kill();
        m_sshd.waitForFinished(3000);
    }
}

bool SshdFixture::available()
{
    return QFileInfo(sshdProgram).isExecutable() && QFileInfo(u"/usr/bin/ssh"_s).isExecutable();
}

quint16 SshdFixture::freePort()
{
    QTcpServer probe;
    // Port 0 asks the system for an unused port; the probe closes when it goes out of scope, so
    // sshd can bind that port afterwards.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString SshdFixture::userName() const
{
    const struct passwd *entry = ::getpwuid(::getuid());
    // Empty when the current uid has no passwd entry.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

bool SshdFixture::start()
{
    const QString dir = m_dir.path();
    // sshd refuses keys and configs that others may write to.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // -N with an empty string creates keys without a passphrase, so no prompt can block; -q keeps
    // ssh-keygen quiet.
    if (!run(u"/usr/bin/ssh-keygen"_s, {u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, QString(), u"-f"_s, dir + u"/host_key"_s}, &m_error)
        || !run(u"/usr/bin/ssh-keygen"_s, {u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, QString(), u"-f"_s, clientKey()}, &m_error))
        return false;
    QFile::copy(clientKey() + u".pub"_s, dir + u"/authorized_keys"_s);

    // Privilege separation needs this folder; only root can create it.
    if (::getuid() == 0)
        QDir().mkpath(u"/run/sshd"_s);

    m_port = freePort();
    // UsePAM follows the password setting, so key-only servers run without PAM.
    QStringList lines = {
        u"Port %1"_s.arg(m_port),
        u"ListenAddress 127.0.0.1"_s,
        u"HostKey "_s + dir + u"/host_key"_s,
        u"PidFile "_s + dir + u"/sshd.pid"_s,
        u"AuthorizedKeysFile "_s + dir + u"/authorized_keys"_s,
        u"StrictModes no"_s,
        u"PermitRootLogin yes"_s,
        u"PubkeyAuthentication yes"_s,
        u"PasswordAuthentication "_s + (m_config.passwordAuthentication ? u"yes"_s : u"no"_s),
        u"KbdInteractiveAuthentication no"_s,
        u"UsePAM "_s + (m_config.passwordAuthentication ? u"yes"_s : u"no"_s),
        u"AllowTcpForwarding yes"_s,
        u"GatewayPorts no"_s,
        u"PermitTunnel no"_s,
        u"X11Forwarding no"_s,
        u"LogLevel ERROR"_s,
        u"MaxStartups 100"_s,
        u"MaxSessions 100"_s,
    };
    // extraLines are appended after the defaults, one config line each.
    lines << m_config.extraLines;
    QFile config(dir + u"/sshd_config"_s);
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = u"cannot write sshd_config"_s;
        return false;
    }
    config.write((lines.join(u'\n') + u'\n').toUtf8());
    config.close();

    m_sshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sshd.start(sshdProgram, {u"-D"_s, u"-e"_s, u"-f"_s, config.fileName()});
    if (!m_sshd.waitForStarted(5000)) {
        m_error = u"sshd did not start: "_s + m_sshd.errorString();
        return false;
    }
    // Up to 10 seconds: each round fails at once if sshd has exited, otherwise connects and waits
    // up to 2 seconds for the banner; only a reply starting with "SSH-" shows the server accepts
    // connections.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_sshd.state() == QProcess::NotRunning) {
            m_error = u"sshd exited with %1"_s.arg(m_sshd.exitCode());
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200) && socket.waitForReadyRead(2000)
            && socket.readAll().startsWith("SSH-"))
            return true;
        // A 20 ms pause before the next attempt.
        QThread::msleep(20);
    }
    m_error = u"sshd did not accept connections"_s;
    return false;
}

SSHHost SshdFixture::host(const QString &name) const
{
    SSHHost host;
    host.name = name;
    host.hostname = u"127.0.0.1"_s;
    host.port = m_port;
    host.username = userName();
    // The client key that start generated, so start must run before the returned host can log in.
    host.identityFile = clientKey();
    host.connectOnStartup = false;
    host.connectTimeout = 5;
    // The user's own ssh configuration (read from the real home, not $HOME) must not interfere.
    host.customOptions = u"IdentitiesOnly=yes\nBatchMode=yes"_s;
    return host;
}

SSHHost SshdFixture::passwordHost(const QString &user, const QString &name) const
{
    SSHHost host;
    host.name = name;
    host.hostname = u"127.0.0.1"_s;
    host.port = m_port;
    host.username = user;
    // No identity file is set, so login depends on the server having been configured with
    // passwordAuthentication.
    host.authMethod = AuthMethod::Password;
    host.connectOnStartup = false;
    host.connectTimeout = 5;
    return host;
}
