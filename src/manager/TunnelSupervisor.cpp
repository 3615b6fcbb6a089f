#include "manager/TunnelSupervisor.h"

#include "manager/SshOutput.h"
#include "manager/TunnelManager.h"
#include "platform/KeychainStore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString noHostnameMessage = u"No hostname configured"_s;
const QString passwordUnavailablePrefix = u"Password unavailable: "_s;
const QString notRetryingSuffix = u" \u2014 not retrying"_s;

// A login or host key refused this many times in a row will not be accepted by trying again;
// retrying forever would lock the account or fill the server's log.
constexpr int refusedLoginsBeforeGivingUp = 3;

constexpr QByteArrayView logSuffix = ".log";
constexpr qsizetype maxFileNameBytes = 255;

const QStringList passwordModeOptions = {
    u"-o"_s, u"IdentitiesOnly=yes"_s, u"-o"_s, u"NumberOfPasswordPrompts=1"_s};

// "2026-12-05 15:08:54 +0000"
QString logTimestamp(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    return time.toString(u"yyyy-MM-dd HH:mm:ss"_s)
        + QString::asprintf(" %c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                            std::abs(offset) % 3600 / 60);
}

void appendToLog(const QString &path, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(bytes);
}

} // namespace

TunnelSupervisor::TunnelSupervisor(const TunnelManagerOptions &options, const TunnelManager &manager,
                                   QObject *parent)
    : QObject(parent), m_options(options), m_manager(manager)
{
    removeStaleAskpassScripts();
}

TunnelSupervisor::~TunnelSupervisor()
{
    // Quitting goes through terminateAll(); a supervisor torn down without it (tests, a failed
    // start) must still not leave ssh processes or askpass files behind.
    terminateAll();
    for (QProcess *process : findChildren<QProcess *>()) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

qint64 TunnelSupervisor::processId(const QUuid &id) const
{
    const auto it = m_tunnels.constFind(id);
    return it != m_tunnels.cend() && it->isRunning() ? it->process->processId() : 0;
}

int TunnelSupervisor::runningProcessCount() const
{
    int count = 0;
    for (const QProcess *process : findChildren<QProcess *>()) {
        if (process->state() != QProcess::NotRunning)
            ++count;
    }
    return count;
}

QString TunnelSupervisor::logFilePath(const SSHHost &host) const
{
    // A slash in a name would point into another folder (or out of the log folder), and a
    // leading dot would hide the file.
    QString name = host.name;
    name.replace(u'/', u'_').replace(QChar(0), u'_');
    if (name.isEmpty() || name.startsWith(u'.'))
        name = u'_' + name.mid(1);
    // A file name holds at most 255 bytes: a longer one is cut on a character boundary and
    // told apart from other cut names by a short hash of the whole name.
    QByteArray bytes = name.toUtf8();
    if (bytes.size() + logSuffix.size() > maxFileNameBytes) {
        const QByteArray hash = QCryptographicHash::hash(host.name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
        qsizetype cut = maxFileNameBytes - logSuffix.size() - hash.size() - 1;
        while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
            --cut; // never inside a UTF-8 sequence
        bytes = bytes.left(cut) + '-' + hash;
    }
    return m_options.logDir + u'/' + QString::fromUtf8(bytes) + QLatin1StringView(logSuffix);
}

void TunnelSupervisor::setStatus(const QUuid &id, const ConnectionStatus &status)
{
    m_tunnels[id].status = status;
    Q_EMIT statusChanged(id);
}

void TunnelSupervisor::connect(const SSHHost &h)
{
    Tunnel &tunnel = m_tunnels[h.id];
    if (tunnel.pendingLaunch || tunnel.isRunning())
        return;
    if (h.hostname.isEmpty()) {
        setStatus(h.id, ConnectionStatus::error(noHostnameMessage));
        return;
    }
    if (const QString error = m_manager.optionInjectionError(h); !error.isEmpty()) {
        setStatus(h.id, ConnectionStatus::error(error));
        return;
    }
    // A run that was asked to stop is let go: it ends on its own, and only its log hears of it.
    tunnel.process = nullptr;
    tunnel.stopping = false;
    cancelRetry(tunnel);
    // After the retries were given up, only the user connects again: that starts afresh.
    if (tunnel.authenticationFailures >= refusedLoginsBeforeGivingUp) {
        tunnel.authenticationFailures = 0;
        tunnel.retryCount = 0;
    }
    setForwardFailures(h.id, tunnel, {});

    // ssh starts from the event loop, one per turn, so connecting fifty hosts at once never
    // stalls it; password hosts first wait for the keyring, which answers on its own thread.
    // Until then the launch's number holds the host's place: a second connect() is refused,
    // and disconnect(), deleting the host or quitting clear it, after which the launch is dropped.
    const quint64 ticket = ++m_lastLaunchTicket;
    tunnel.pendingLaunch = ticket;
    setStatus(h.id, {ConnectionStatus::Connecting, {}});
    if (h.authMethod == AuthMethod::Password) {
        KeychainStore::loadLater(h.id, this, [this, h, ticket](const std::optional<QString> &password,
                                                               const QString &error) {
            if (error.isEmpty())
                queueLaunch(h, ticket, password);
            else
                onPasswordUnavailable(h.id, ticket, error);
        });
    } else {
        queueLaunch(h, ticket, std::nullopt);
    }
}

// Started without its password, ssh would fail its login and retry every minute (locking the
// account), or ask on a terminal: nothing starts, and nothing retries.
void TunnelSupervisor::onPasswordUnavailable(const QUuid &id, quint64 ticket, const QString &reason)
{
    const auto it = m_tunnels.find(id);
    if (it == m_tunnels.end() || it->pendingLaunch != ticket)
        return;
    it->pendingLaunch = 0;
    setStatus(id, ConnectionStatus::error(passwordUnavailablePrefix + reason));
}

void TunnelSupervisor::queueLaunch(const SSHHost &h, quint64 ticket, const std::optional<QString> &password)
{
    m_pendingLaunches.append([this, h, ticket, password] {
        const auto it = m_tunnels.find(h.id);
        if (it == m_tunnels.end() || it->pendingLaunch != ticket)
            return;
        it->pendingLaunch = 0;
        launch(h, password);
    });
    if (m_pendingLaunches.size() == 1)
        QMetaObject::invokeMethod(this, &TunnelSupervisor::launchPending, Qt::QueuedConnection);
}

void TunnelSupervisor::launch(const SSHHost &h, const std::optional<QString> &password)
{
    auto *process = new QProcess(this);
    process->setProgram(m_options.sshProgram);
    QProcessEnvironment environment = resolvedEnvironment();
    QStringList arguments = m_manager.sshArguments(h);

    QString askpassPath;
    if (password && !password->isEmpty()) {
        if (auto script = writeAskpassScript(*password)) {
            environment.insert(u"SSH_ASKPASS"_s, *script);
            environment.insert(u"SSH_ASKPASS_REQUIRE"_s, u"force"_s);
            if (!environment.contains(u"DISPLAY"_s))
                environment.insert(u"DISPLAY"_s, u"dummy"_s);
            arguments = passwordModeOptions + arguments;
            askpassPath = *script;
        }
    }
    process->setProcessEnvironment(environment);
    process->setArguments(arguments);
    // ssh ends with the application however that ends (kill -9, a crash, a closed terminal),
    // instead of living on holding the user's ports. The death signal follows the thread that
    // starts the child: launches run on the main thread.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(255); // the application is gone already
        ::signal(SIGPIPE, SIG_DFL); // headless mode ignores it; ssh should not inherit that
    });

    const QString logPath = logFilePath(h);
    appendToLog(logPath, (u"["_s + logTimestamp(QDateTime::currentDateTime()) + u"] ssh "_s
                          + arguments.join(u' ') + u'\n').toUtf8());

    const QUuid id = h.id;
    Tunnel &tunnel = m_tunnels[id];
    removeAskpassFile(tunnel);
    tunnel.askpassPath = askpassPath;
    tunnel.process = process;
    tunnel.stopping = false;
    tunnel.logPath = logPath;
    tunnel.errorOutput = {};

    // Standard input stays an open pipe for the life of ssh; standard output is discarded so
    // that a chatty remote command can never fill a pipe nobody reads. The process's own
    // handlers keep its log path: a run that was let go still finishes its own log.
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::readyReadStandardError, this,
                     [this, id, process, logPath] { onErrorOutput(id, process, logPath); });
    QObject::connect(process, &QProcess::finished, this,
                     [this, id, process, logPath](int exitCode, QProcess::ExitStatus exitStatus) {
        onProcessEnded(id, process, logPath, exitCode, exitStatus);
    });
    QObject::connect(process, &QProcess::errorOccurred, this, [this, id, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onLaunchFailed(id, process);
    });

    process->start();
    if (m_tunnels.value(id).process != process)
        return; // failed synchronously
    // Precise: a coarse timer may fire up to 5 % early.
    QTimer::singleShot(m_options.settleSeconds * m_options.second, Qt::PreciseTimer, process,
                       [this, id, process] { onSettled(id, process); });
}

void TunnelSupervisor::onSettled(const QUuid &id, QProcess *process)
{
    const auto it = m_tunnels.find(id);
    if (it == m_tunnels.end() || it->process != process || it->stopping
        || it->status.kind != ConnectionStatus::Connecting)
        return;
    it->connectedAt = m_options.clock();
    it->retryCount = 0;
    it->authenticationFailures = 0;
    setStatus(id, {ConnectionStatus::Connected, {}});
}

void TunnelSupervisor::onLaunchFailed(const QUuid &id, QProcess *process)
{
    const QString message = process->errorString();
    process->deleteLater();
    const auto it = m_tunnels.find(id);
    if (it == m_tunnels.end() || it->process != process)
        return;
    it->process = nullptr;
    it->stopping = false;
    removeAskpassFile(*it);
    setStatus(id, ConnectionStatus::error(message));
}

void TunnelSupervisor::onErrorOutput(const QUuid &id, QProcess *process, const QString &logPath)
{
    const QByteArray bytes = process->readAllStandardError();
    appendToLog(logPath, bytes);
    const auto it = m_tunnels.find(id);
    if (it != m_tunnels.end() && it->process == process && it->errorOutput.feed(bytes))
        setForwardFailures(id, *it, it->errorOutput.forwardFailures());
}

void TunnelSupervisor::setForwardFailures(const QUuid &id, Tunnel &tunnel, const QList<ForwardFailure> &failures)
{
    if (tunnel.failedForwards == failures)
        return;
    tunnel.failedForwards = failures;
    Q_EMIT forwardFailuresChanged(id);
}

void TunnelSupervisor::onProcessEnded(const QUuid &id, QProcess *process, const QString &logPath, int exitCode,
                                      QProcess::ExitStatus exitStatus)
{
    process->deleteLater();
    // ssh may still have been writing its last words when it ended.
    onErrorOutput(id, process, logPath);
    appendToLog(logPath, u"[exit %1]\n"_s.arg(exitCode).toUtf8());

    // A process that was let go (replaced by a newer run, its host deleted) must not touch
    // the state of what came after it.
    const auto it = m_tunnels.find(id);
    if (it == m_tunnels.end() || it->process != process)
        return;
    it->process = nullptr;
    // One we asked to stop has already been accounted for (disconnect, quit).
    if (std::exchange(it->stopping, false))
        return;
    it->connectedAt = {};
    removeAskpassFile(*it);
    if (it->errorOutput.finish())
        setForwardFailures(id, *it, it->errorOutput.forwardFailures());
    it->reason = failureMessage(*it, exitCode, exitStatus);
    if (SshOutput::isAuthenticationFailure(it->reason.toUtf8()))
        ++it->authenticationFailures;
    else
        it->authenticationFailures = 0;
    if (it->authenticationFailures >= refusedLoginsBeforeGivingUp) {
        cancelRetry(*it);
        setStatus(id, ConnectionStatus::error(it->reason + notRetryingSuffix));
        return;
    }
    scheduleReconnect(id, it->reason);
}

// Only this run's own output counts: an old failure in the log, or another host's that writes
// to the same log, is never reported as the reason of this one. ssh's own failure line wins
// over a banner the server showed before it.
QString TunnelSupervisor::failureMessage(const Tunnel &tunnel, int exitCode, QProcess::ExitStatus exitStatus)
{
    if (!tunnel.errorOutput.sshFailure().isEmpty())
        return tunnel.errorOutput.sshFailure();
    if (exitStatus == QProcess::CrashExit)
        return u"Killed by signal %1"_s.arg(exitCode);
    if (!tunnel.errorOutput.firstMessage().isEmpty())
        return tunnel.errorOutput.firstMessage();
    return u"Exited (code %1)"_s.arg(exitCode);
}

void TunnelSupervisor::reconnectNow(const SSHHost &host)
{
    const auto it = m_tunnels.find(host.id);
    if (it == m_tunnels.end() || !it->retryTimer)
        return;
    it->retryCount = 0;
    connect(host);
}

void TunnelSupervisor::disconnect(const QUuid &id)
{
    Tunnel &tunnel = m_tunnels[id];
    cancelRetry(tunnel);
    tunnel.retryCount = 0;
    tunnel.authenticationFailures = 0;
    tunnel.pendingLaunch = 0;
    stopProcess(tunnel);
    tunnel.connectedAt = {};
    removeAskpassFile(tunnel);
    setStatus(id, {ConnectionStatus::Disconnected, {}});
}

void TunnelSupervisor::remove(const QUuid &id)
{
    const auto it = m_tunnels.find(id);
    if (it == m_tunnels.end())
        return;
    cancelRetry(*it);
    stopProcess(*it);
    removeAskpassFile(*it);
    const bool hadFailedForwards = !it->failedForwards.isEmpty();
    m_tunnels.erase(it);
    Q_EMIT statusChanged(id);
    if (hadFailedForwards)
        Q_EMIT forwardFailuresChanged(id);
}

void TunnelSupervisor::terminateAll()
{
    for (Tunnel &tunnel : m_tunnels) {
        tunnel.pendingLaunch = 0;
        stopProcess(tunnel);
        removeAskpassFile(tunnel);
        cancelRetry(tunnel);
    }
}

void TunnelSupervisor::stopProcess(Tunnel &tunnel)
{
    QProcess *process = tunnel.process;
    if (!process || tunnel.stopping)
        return;
    if (process->state() == QProcess::NotRunning) {
        tunnel.process = nullptr; // its failure to start, still on its way, must find no run
        return;
    }
    tunnel.stopping = true;
    process->terminate();
    // ssh normally leaves at once on SIGTERM; one that hangs is killed.
    QTimer::singleShot(m_options.killSeconds * m_options.second, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

void TunnelSupervisor::removeAskpassFile(Tunnel &tunnel)
{
    if (!tunnel.askpassPath.isEmpty())
        QFile::remove(tunnel.askpassPath);
    tunnel.askpassPath.clear();
}

void TunnelSupervisor::scheduleReconnect(const QUuid &id, const QString &message)
{
    Tunnel &tunnel = m_tunnels[id];
    const int attempt = tunnel.retryCount;
    // base × 2^attempt, capped; the exponent is bounded so the shift cannot overflow.
    const qint64 seconds = std::min<qint64>(m_options.backoffCapSeconds,
                                            qint64(m_options.backoffBaseSeconds) << std::min(attempt, 20));
    tunnel.retryCount = attempt + 1;

    cancelRetry(tunnel);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, this, [this, id, timer] {
        timer->deleteLater();
        const auto it = m_tunnels.find(id);
        if (it == m_tunnels.end() || it->retryTimer != timer)
            return;
        it->retryTimer = nullptr;
        it->retryAt = {};
        // The host as saved: a half-typed edit in a window never starts a tunnel by itself.
        if (auto current = m_manager.savedHost(id))
            connect(*current);
    });
    tunnel.retryTimer = timer;
    const std::chrono::milliseconds delay = seconds * m_options.second;
    tunnel.retryAt = m_options.clock().addMSecs(delay.count());
    timer->start(delay);
    setStatus(id, ConnectionStatus::error(u"Reconnecting in %1s\u2026 (%2)"_s.arg(QString::number(seconds), message)));
}

void TunnelSupervisor::cancelRetry(Tunnel &tunnel)
{
    tunnel.retryAt = {};
    if (QTimer *timer = std::exchange(tunnel.retryTimer, nullptr)) {
        timer->stop();
        timer->deleteLater();
    }
}
