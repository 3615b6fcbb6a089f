#include "manager/TunnelManager.h"

#include "model/HostJson.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>

#include <pwd.h>

using namespace Qt::StringLiterals;

namespace {

const QString noHostnameMessage = u"No hostname configured"_s;

const QStringList noHostKeyCheckingOptions = {
    u"-o"_s, u"StrictHostKeyChecking=no"_s, u"-o"_s, u"UserKnownHostsFile=/dev/null"_s};
const QStringList performanceOptions = {
    u"-o"_s, u"GSSAPIAuthentication=no"_s,
    u"-o"_s, u"Ciphers=aes128-gcm@openssh.com,chacha20-poly1305@openssh.com,aes256-gcm@openssh.com"_s,
    u"-o"_s, u"IPQoS=lowdelay throughput"_s};
const QStringList passwordModeOptions = {
    u"-o"_s, u"IdentitiesOnly=yes"_s, u"-o"_s, u"NumberOfPasswordPrompts=1"_s};

// "~" and "~user" at the start of a path, as a shell would expand them.
QString expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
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

// "2026-12-05 15:08:54 +0000"
QString logTimestamp(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    return time.toString(u"yyyy-MM-dd HH:mm:ss"_s)
        + QString::asprintf(" %c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                            std::abs(offset) % 3600 / 60);
}

constexpr const char *logPathProperty = "ferrobayLogPath";
constexpr const char *logOffsetProperty = "ferrobayLogOffset";
constexpr const char *stoppingProperty = "ferrobayStopping";

} // namespace

TunnelManager::TunnelManager(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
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
    removeStaleAskpassScripts();

    QFile file(m_options.hostsFile);
    if (file.open(QIODevice::ReadOnly)) {
        if (auto hosts = HostJson::decodeList(file.readAll()))
            m_hosts = *hosts;
    }

    connectOnStartupHosts();
    startPacServer();
    regeneratePac(m_hosts, m_proxyExceptions);
    startFolderSync();
}

TunnelManager::~TunnelManager()
{
    // Quitting goes through terminateAllProcesses(); a manager torn down without it (tests,
    // a failed start) must still not leave ssh processes or askpass files behind.
    terminateAllProcesses();
    for (QProcess *process : findChildren<QProcess *>()) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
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
    regeneratePac(hosts, m_proxyExceptions);
    m_hosts = hosts;
    Q_EMIT hostsChanged();
}

void TunnelManager::save()
{
    QSaveFile file(m_options.hostsFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(HostJson::encodeList(m_hosts));
        file.commit();
    }
    if (!m_isReceivingFolderUpdate)
        pushToFolder();
}

void TunnelManager::deleteHost(const QUuid &id)
{
    if (auto stored = host(id))
        disconnect(*stored);
    QList<SSHHost> remaining = m_hosts;
    remaining.removeIf([&](const SSHHost &h) { return h.id == id; });
    setHosts(remaining);
    if (m_statuses.remove(id))
        Q_EMIT statusChanged(id);
    KeychainStore::remove(id);
    save();
}

qint64 TunnelManager::processId(const QUuid &id) const
{
    QProcess *process = m_processes.value(id);
    return process ? process->processId() : 0;
}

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
    reconnectActiveHosts();
}

void TunnelManager::setProxyExceptions(const QString &text)
{
    regeneratePac(m_hosts, text);
    m_proxyExceptions = text;
    m_settings->setValue(Settings::proxyExceptions, text);
    Q_EMIT proxyExceptionsChanged();
}

QStringList TunnelManager::sshArguments(const SSHHost &h, bool expand) const
{
    QStringList args;
    if (h.noSessionRequest)
        args << u"-N"_s;
    if (!h.useSSHConfigAlias) {
        args << u"-p"_s << QString::number(h.port);
        if (h.authMethod == AuthMethod::Key && !h.identityFile.isEmpty())
            args << u"-i"_s << (expand ? expandTilde(h.identityFile) : h.identityFile);
        if (!h.strictHostKeyChecking)
            args << noHostKeyCheckingOptions;
        if (!h.proxyJump.isEmpty())
            args << u"-J"_s << h.proxyJump;
        else if (m_globalProxyJumpEnabled && !m_globalProxyJump.isEmpty())
            args << u"-J"_s << m_globalProxyJump;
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

QString TunnelManager::logFilePath(const SSHHost &host) const
{
    // A slash in a name would point into another folder (or out of the log folder).
    QString name = host.name;
    name.replace(u'/', u'_').replace(QChar(0), u'_');
    return m_options.logDir + u'/' + name + u".log"_s;
}

void TunnelManager::setStatus(const QUuid &id, const ConnectionStatus &status)
{
    m_statuses.insert(id, status);
    Q_EMIT statusChanged(id);
}

void TunnelManager::connect(const SSHHost &h)
{
    if (m_processes.contains(h.id))
        return;
    if (h.hostname.isEmpty()) {
        setStatus(h.id, ConnectionStatus::error(noHostnameMessage));
        return;
    }
    m_manuallyDisconnected.remove(h.id);
    cancelRetry(h.id);
    setStatus(h.id, {ConnectionStatus::Connecting, {}});

    // ssh starts from the event loop, one per turn, so connecting fifty hosts at once never
    // stalls it; password hosts first wait for the keyring, which answers on its own thread.
    // Until the process runs, an unstarted one holds the host's place: a second connect() is
    // refused, and disconnect(), deleting the host or quitting drop it like any process,
    // after which the queued launch is ignored.
    auto *placeholder = new QProcess(this);
    m_processes.insert(h.id, placeholder);
    auto queueLaunch = [this, h, placeholder](const std::optional<QString> &password) {
        m_pendingLaunches.append([this, h, placeholder, password] {
            placeholder->deleteLater();
            if (m_processes.value(h.id) != placeholder)
                return;
            m_processes.remove(h.id);
            launch(h, password);
        });
        if (m_pendingLaunches.size() == 1)
            QMetaObject::invokeMethod(this, &TunnelManager::launchPending, Qt::QueuedConnection);
    };
    if (h.authMethod == AuthMethod::Password)
        KeychainStore::loadLater(h.id, placeholder, queueLaunch);
    else
        queueLaunch(std::nullopt);
}

void TunnelManager::launch(const SSHHost &h, const std::optional<QString> &password)
{
    auto *process = new QProcess(this);
    process->setProgram(m_options.sshProgram);
    QProcessEnvironment environment = resolvedEnvironment();
    QStringList arguments = sshArguments(h);

    if (password && !password->isEmpty()) {
        if (auto script = writeAskpassScript(*password)) {
            environment.insert(u"SSH_ASKPASS"_s, *script);
            environment.insert(u"SSH_ASKPASS_REQUIRE"_s, u"force"_s);
            if (!environment.contains(u"DISPLAY"_s))
                environment.insert(u"DISPLAY"_s, u"dummy"_s);
            arguments = passwordModeOptions + arguments;
            removeAskpassFile(h.id);
            m_tempAskpassFiles.insert(h.id, *script);
        }
    }
    process->setProcessEnvironment(environment);
    process->setArguments(arguments);

    // The log path and where this run's output starts are fixed at launch, so a rename
    // during the run cannot split one run's output over two files.
    const QString logPath = logFilePath(h);
    process->setProperty(logPathProperty, logPath);
    process->setProperty(logOffsetProperty, QFileInfo(logPath).size());
    appendToLog(logPath, (u"["_s + logTimestamp(QDateTime::currentDateTime()) + u"] ssh "_s
                          + arguments.join(u' ') + u'\n').toUtf8());

    // Standard input stays an open pipe for the life of ssh; standard output is discarded so
    // that a chatty remote command can never fill a pipe nobody reads.
    process->setStandardOutputFile(QProcess::nullDevice());
    const QUuid id = h.id;
    QObject::connect(process, &QProcess::readyReadStandardError, this, [this, process, logPath] {
        appendToLog(logPath, process->readAllStandardError());
    });
    QObject::connect(process, &QProcess::finished, this,
                     [this, id, process](int exitCode) { onProcessEnded(id, process, exitCode); });
    QObject::connect(process, &QProcess::errorOccurred, this, [this, id, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onLaunchFailed(id, process);
    });

    m_processes.insert(id, process);
    process->start();
    if (m_processes.value(id) != process)
        return; // failed synchronously

    QTimer::singleShot(m_options.settleSeconds * m_options.second, process, [this, id, process] {
        if (m_processes.value(id) != process || status(id).kind != ConnectionStatus::Connecting)
            return;
        m_connectedAt.insert(id, m_options.clock());
        m_retryCounts.remove(id);
        setStatus(id, {ConnectionStatus::Connected, {}});
    });
}

void TunnelManager::onLaunchFailed(const QUuid &id, QProcess *process)
{
    const QString message = process->errorString();
    process->deleteLater();
    if (m_processes.value(id) != process)
        return;
    m_processes.remove(id);
    removeAskpassFile(id);
    setStatus(id, ConnectionStatus::error(message));
}

void TunnelManager::onProcessEnded(const QUuid &id, QProcess *process, int exitCode)
{
    process->deleteLater();
    const QString logPath = process->property(logPathProperty).toString();
    appendToLog(logPath, process->readAllStandardError());
    appendToLog(logPath, u"[exit %1]\n"_s.arg(exitCode).toUtf8());

    // A process we asked to stop has already been accounted for (disconnect, quit), and one
    // replaced by a newer process must not touch the newer one's state.
    if (m_processes.value(id) != process) {
        if (process->property(stoppingProperty).toBool() || m_processes.contains(id))
            return;
    }

    m_processes.remove(id);
    m_connectedAt.remove(id);
    removeAskpassFile(id);
    if (m_manuallyDisconnected.contains(id)) {
        m_retryCounts.remove(id);
        setStatus(id, {ConnectionStatus::Disconnected, {}});
        return;
    }
    scheduleReconnect(id, failureMessage(logPath, process->property(logOffsetProperty).toLongLong(), exitCode));
}

// The first meaningful line this run wrote to the log: not a header or exit line, not a
// warning or debug chatter. Only this run's output counts, so an old failure in the log is
// never reported as the reason of a new one.
QString TunnelManager::failureMessage(const QString &logPath, qint64 fromOffset, int exitCode) const
{
    QFile file(logPath);
    if (file.open(QIODevice::ReadOnly) && file.seek(fromOffset)) {
        const QString text = QString::fromUtf8(file.readAll());
        for (const QString &rawLine : text.split(u'\n')) {
            const QString line = rawLine.trimmed();
            if (line.isEmpty() || line.startsWith(u'[') || line.startsWith(u"Warning:"_s)
                || line.startsWith(u"debug"_s))
                continue;
            return line;
        }
    }
    return u"Exited (code %1)"_s.arg(exitCode);
}

void TunnelManager::disconnect(const SSHHost &h)
{
    m_manuallyDisconnected.insert(h.id);
    cancelRetry(h.id);
    m_retryCounts.remove(h.id);
    if (QProcess *process = m_processes.take(h.id))
        stopProcess(process);
    m_connectedAt.remove(h.id);
    removeAskpassFile(h.id);
    setStatus(h.id, {ConnectionStatus::Disconnected, {}});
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
    const auto processes = m_processes.values();
    m_processes.clear();
    for (QProcess *process : processes)
        stopProcess(process);
    for (const QUuid &id : m_tempAskpassFiles.keys())
        removeAskpassFile(id);
    for (const QUuid &id : m_retryTasks.keys())
        cancelRetry(id);
}

int TunnelManager::runningProcessCount() const
{
    int count = 0;
    for (const QProcess *process : findChildren<QProcess *>()) {
        if (process->state() != QProcess::NotRunning)
            ++count;
    }
    return count;
}

void TunnelManager::stopProcess(QProcess *process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->setProperty(stoppingProperty, true);
    process->terminate();
    // ssh normally leaves at once on SIGTERM; one that hangs is killed.
    QTimer::singleShot(m_options.killSeconds * m_options.second, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

void TunnelManager::removeAskpassFile(const QUuid &id)
{
    const QString path = m_tempAskpassFiles.take(id);
    if (!path.isEmpty())
        QFile::remove(path);
}

void TunnelManager::appendToLog(const QString &path, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(bytes);
}

void TunnelManager::scheduleReconnect(const QUuid &id, const QString &message)
{
    const int attempt = m_retryCounts.value(id, 0);
    // base × 2^attempt, capped; the exponent is bounded so the shift cannot overflow.
    const qint64 seconds = std::min<qint64>(m_options.backoffCapSeconds,
                                            qint64(m_options.backoffBaseSeconds) << std::min(attempt, 20));
    m_retryCounts.insert(id, attempt + 1);
    setStatus(id, ConnectionStatus::error(u"Reconnecting in %1s\u2026 (%2)"_s.arg(QString::number(seconds), message)));

    cancelRetry(id);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, this, [this, id, timer] {
        m_retryTasks.remove(id);
        timer->deleteLater();
        if (auto current = host(id))
            connect(*current);
    });
    m_retryTasks.insert(id, timer);
    timer->start(seconds * m_options.second);
}

void TunnelManager::cancelRetry(const QUuid &id)
{
    if (QTimer *timer = m_retryTasks.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

void TunnelManager::connectOnStartupHosts()
{
    for (const SSHHost &host : std::as_const(m_hosts)) {
        if (host.connectOnStartup && !host.hostname.isEmpty())
            connect(host);
    }
}

void TunnelManager::reconnectActiveHosts()
{
    QList<SSHHost> active;
    for (const SSHHost &host : std::as_const(m_hosts)) {
        if (isActive(host))
            active.append(host);
    }
    for (const SSHHost &host : active) {
        disconnect(host);
        connect(host);
    }
}
