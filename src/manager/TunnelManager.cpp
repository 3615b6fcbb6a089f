/*
 * Keeps the host list and global ssh settings, and leaves running tunnels to a TunnelSupervisor
 * whose status and forward-failure signals it passes on. It builds ssh arguments from a host and
 * screens them for option injection. The constructor reads settings, creates directories and the
 * supervisor, then starts the PAC server, connects startup hosts and starts folder sync, in that
 * order. Statuses, connection times and failures are read from the supervisor's tunnel records.
 */
#include "manager/TunnelManager.h"

#include "manager/TunnelSupervisor.h"
#include "model/HostJson.h"
#include "pac/PacKeeper.h"
#include "platform/KeychainStore.h"
#include "platform/NetworkWatcher.h"
#include "platform/Settings.h"
#include "platform/SleepModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>

using namespace Qt::StringLiterals;

namespace {

const QString invalidHostnameMessage = u"Invalid hostname"_s;
const QString invalidJumpHostMessage = u"Invalid jump host"_s;

// Disables host key checks and keeps unknown keys out of the user's known_hosts file.
const QStringList noHostKeyCheckingOptions = {
    u"-o"_s, u"StrictHostKeyChecking=no"_s, u"-o"_s, u"UserKnownHostsFile=/dev/null"_s};
const QStringList performanceOptions = {
    u"-o"_s, u"GSSAPIAuthentication=no"_s,
    u"-o"_s, u"Ciphers=aes128-gcm@openssh.com,chacha20-poly1305@openssh.com,aes256-gcm@openssh.com"_s,
    u"-o"_s, u"IPQoS=lowdelay throughput"_s};

// "~" and "~user" at the start of a path, as a shell would expand them.
QString expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
    // Example: "~build/keys/id" gives user "build" and rest "/keys/id"; "~" alone gives an empty
    // user, hence the home directory. An unknown user leaves the path unchanged.
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return QDir::homePath() + rest;
    const QByteArray userName = user.toLocal8Bit();
    // getpwnam is not thread-safe, but the manager only runs on the main thread.
    if (const struct passwd *entry = ::getpwnam(userName.constData()))
        return QString::fromLocal8Bit(entry->pw_dir) + rest;
    return path;
}

} // namespace

TunnelManager::TunnelManager(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // Given settings are borrowed; otherwise the manager opens and owns its own, and m_settings
    // points at whichever is used.
    if (m_options.settings) {
        m_settings = m_options.settings;
    } else {
        m_ownedSettings = Settings::open();
        m_settings = m_ownedSettings.get();
    }

    m_performanceMode = m_settings->value(Settings::performanceMode, false).toBool();
    m_globalProxyJump = m_settings->value(Settings::globalProxyJump).toString();
    m_globalProxyJumpEnabled = m_settings->value(Settings::globalProxyJumpEnabled, false).toBool();
    m_proxyExceptions = m_settings->value(Settings::proxyExceptions).toString();

    QDir().mkpath(QFileInfo(m_options.hostsFile).absolutePath());
    QDir().mkpath(m_options.logDir);
    // Created before any host is connected, since connect() goes through it.
    m_supervisor = std::make_unique<TunnelSupervisor>(m_options, *this);
    QObject::connect(m_supervisor.get(), &TunnelSupervisor::statusChanged, this, &TunnelManager::statusChanged);
    QObject::connect(m_supervisor.get(), &TunnelSupervisor::forwardFailuresChanged, this,
                     &TunnelManager::forwardFailuresChanged);

    // The PAC answers from the start, before the startup hosts spawn their ssh processes.
    startPacServer(readHostsFile());
    connectOnStartupHosts();
    startFolderSync();
}

TunnelManager::~TunnelManager()
{
    // Passwords saved just before quitting still reach the keyring.
    waitForKeyring();
    m_pacKeeper.reset();
    // The supervisor asks for hosts and arguments while it stops what still runs, so it goes
    // before the host list does.
    m_supervisor.reset();
}

std::optional<SSHHost> TunnelManager::host(const QUuid &id) const
{
    for (const SSHHost &host : m_hosts) {
        if (host.id == id)
            return host;
    }
    return std::nullopt;
}

void TunnelManager::setHosts(const QList<SSHHost> &hosts)
{
    // The PAC is built from the new list before it replaces the old one, and announceListChange()
    // receives the old list.
    regeneratePac(hosts, m_proxyExceptions);
    const QList<SSHHost> before = std::exchange(m_hosts, hosts);
    announceListChange(before);
}

void TunnelManager::save()
{
    writeHostsFile(HostJson::encodeList(m_hosts));
    m_savedCopies.clear();
    // During a folder update no push happens, so the update just received is not written back to
    // the folder.
    if (!m_isReceivingFolderUpdate)
        pushToFolder();
}

// An unknown id skips the disconnect but still saves an unchanged list.
void TunnelManager::deleteHost(const QUuid &id)
{
    if (auto stored = host(id))
        disconnect(*stored);
    QList<SSHHost> remaining = m_hosts;
    remaining.removeIf([&](const SSHHost &h) { return h.id == id; });
    setHosts(remaining);
    m_supervisor->remove(id);
    removePassword(id);
    save();
}

ConnectionStatus TunnelManager::status(const QUuid &id) const
{
    return m_supervisor->status(id);
}

QHash<QUuid, ConnectionStatus> TunnelManager::statuses() const
{
    QHash<QUuid, ConnectionStatus> statuses;
    const QHash<QUuid, Tunnel> &tunnels = m_supervisor->tunnels();
    for (auto it = tunnels.cbegin(); it != tunnels.cend(); ++it)
        statuses.insert(it.key(), it->status);
    return statuses;
}

QHash<QUuid, QDateTime> TunnelManager::connectedAt() const
{
    QHash<QUuid, QDateTime> times;
    const QHash<QUuid, Tunnel> &tunnels = m_supervisor->tunnels();
    for (auto it = tunnels.cbegin(); it != tunnels.cend(); ++it) {
        if (it->connectedAt.isValid())
            times.insert(it.key(), it->connectedAt);
    }
    return times;
}

qint64 TunnelManager::processId(const QUuid &id) const
{
    return m_supervisor->processId(id);
}

QDateTime TunnelManager::nextRetryAt(const QUuid &id) const
{
    // value() gives a default Tunnel for an unknown id, so the result is then an invalid time.
    return m_supervisor->tunnels().value(id).retryAt;
}

QList<ForwardFailure> TunnelManager::forwardFailures(const QUuid &id) const
{
    return m_supervisor->tunnels().value(id).failedForwards;
}

// Not applied to running hosts; sshArguments() reads it when a host next connects.
void TunnelManager::setPerformanceMode(bool on)
{
    m_performanceMode = on;
    m_settings->setValue(Settings::performanceMode, on);
    Q_EMIT settingsChanged();
}

void TunnelManager::setGlobalProxyJump(const QString &jumpHost)
{
    m_globalProxyJump = jumpHost;
    m_settings->setValue(Settings::globalProxyJump, jumpHost);
    Q_EMIT settingsChanged();
}

void TunnelManager::setGlobalProxyJumpEnabled(bool on)
{
    m_globalProxyJumpEnabled = on;
    m_settings->setValue(Settings::globalProxyJumpEnabled, on);
    Q_EMIT settingsChanged();
    // Switching the global jump host changes the arguments of running hosts, so they reconnect
    // now.
    reconnectActiveHosts();
}

void TunnelManager::setProxyExceptions(const QString &text)
{
    regeneratePac(m_hosts, text);
    m_proxyExceptions = text;
    m_settings->setValue(Settings::proxyExceptions, text);
    keepPac();
    Q_EMIT proxyExceptionsChanged();
}

// Example: a key host with port 2222, identity "~/.ssh/k", user "deploy", host "h", intervals 30,
// 3 and 10 and nothing else set gives -p 2222 -i HOME/.ssh/k -o ServerAliveInterval=30 -o
// ServerAliveCountMax=3 -o ConnectTimeout=10 deploy@h.
QStringList TunnelManager::sshArguments(const SSHHost &h, bool expand) const
{
    QStringList args;
    if (h.noSessionRequest)
        args << u"-N"_s;
    // With an ssh config alias, port, identity, host key and jump options are left to the ssh
    // config.
    if (!h.useSSHConfigAlias) {
        args << u"-p"_s << QString::number(h.port);
        if (h.authMethod == AuthMethod::Key && !h.identityFile.isEmpty())
            args << u"-i"_s << (expand ? expandTilde(h.identityFile) : h.identityFile);
        if (!h.strictHostKeyChecking)
            args << noHostKeyCheckingOptions;
        if (const QString jump = proxyJump(h); !jump.isEmpty())
            args << u"-J"_s << jump;
    }
    args << u"-o"_s << u"ServerAliveInterval="_s + QString::number(h.serverAliveInterval)
         << u"-o"_s << u"ServerAliveCountMax="_s + QString::number(h.serverAliveCountMax)
         << u"-o"_s << u"ConnectTimeout="_s + QString::number(h.connectTimeout);
    if (h.compression)
        args << u"-C"_s;
    if (m_performanceMode)
        args << performanceOptions;
    for (const ForwardingRule &rule : h.forwardingRules)
        args << rule.sshArguments();
    for (const QString &line : h.customOptions.split(u'\n')) {
        const QString option = trimSpacesAndTabs(line);
        if (!option.isEmpty())
            args << u"-o"_s << option;
    }
    // The destination is the last argument; an alias or a host without a user is passed alone.
    if (h.useSSHConfigAlias || h.username.isEmpty())
        args << h.hostname;
    else
        args << h.username + u'@' + h.hostname;
    return args;
}

QString TunnelManager::sshCommand(const SSHHost &host) const
{
    return (QStringList{u"ssh"_s} + sshArguments(host, false)).join(u' ');
}

// A host's own jump host wins over the global one; an alias host gets none.
QString TunnelManager::proxyJump(const SSHHost &host) const
{
    if (host.useSSHConfigAlias)
        return {};
    if (!host.proxyJump.isEmpty())
        return host.proxyJump;
    return m_globalProxyJumpEnabled ? m_globalProxyJump : QString();
}

QString TunnelManager::optionInjectionError(const SSHHost &host) const
{
    // ssh takes an argument that begins with "-" as an option wherever it stands, also in
    // place of the destination ("-oProxyCommand=…" runs a command) or after -J.
    const bool userIsOption = !host.useSSHConfigAlias && host.username.startsWith(u'-');
    if (host.hostname.startsWith(u'-') || userIsOption)
        return invalidHostnameMessage;
    // Tests the effective jump host, so a global one beginning with "-" is caught too.
    if (proxyJump(host).startsWith(u'-'))
        return invalidJumpHostMessage;
    return {};
}

QString TunnelManager::logFilePath(const SSHHost &host) const
{
    return m_supervisor->logFilePath(host);
}

void TunnelManager::connect(const SSHHost &host)
{
    m_supervisor->connect(host);
}

void TunnelManager::disconnect(const SSHHost &host)
{
    m_supervisor->disconnect(host.id);
}

void TunnelManager::toggle(const SSHHost &host)
{
    if (isActive(host))
        disconnect(host);
    else
        connect(host);
}

void TunnelManager::terminateAllProcesses()
{
    m_supervisor->terminateAll();
}

int TunnelManager::runningProcessCount() const
{
    return m_supervisor->runningProcessCount();
}

void TunnelManager::reconnectWaitingHosts()
{
    // A copy: a listener of statusChanged may replace the list while this runs.
    const QList<SSHHost> hosts = m_hosts;
    for (const SSHHost &host : hosts)
        m_supervisor->reconnectNow(host);
}

void TunnelManager::followSystemEvents()
{
    // std::exchange makes every later call return at once, so the watchers are installed once.
    if (std::exchange(m_followingSystemEvents, true))
        return;
    if (QNetworkInformation *source = NetworkWatcher::systemSource()) {
        auto *network = new NetworkWatcher(source, this);
        QObject::connect(network, &NetworkWatcher::networkRegained, this, &TunnelManager::reconnectWaitingHosts);
    }
    // After a sleep, ssh's keep-alive would take minutes to notice that its connection is dead.
    SleepModule::watch(this, [this] { reconnectActiveHosts(); });
}

void TunnelManager::connectOnStartupHosts()
{
    for (const SSHHost &host : std::as_const(m_hosts)) {
        if (host.connectOnStartup && !host.hostname.isEmpty())
            connect(host);
    }
}

// Hosts are collected first and reconnected afterwards, each with savedHost()'s copy rather than
// the list entry.
void TunnelManager::reconnectActiveHosts()
{
    QList<SSHHost> active;
    for (const SSHHost &host : std::as_const(m_hosts)) {
        if (isActive(host))
            active.append(*savedHost(host.id));
    }
    for (const SSHHost &host : active) {
        disconnect(host);
        connect(host);
    }
}
