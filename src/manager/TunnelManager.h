#pragma once

#include "model/SSHHost.h"
#include "pac/PacServer.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FolderSync;
class QProcess;
class QSettings;
class QTimer;

/// Every side effect comes in here; the defaults are the real ones.
struct TunnelManagerOptions
{
    QString hostsFile = Paths::hostsFile();
    QString logDir = Paths::logDir();
    QString askpassDir = Paths::runtimeDir();
    QSettings *settings = nullptr; // nullptr: the real settings store, owned by the manager
    QString sshProgram = QStringLiteral("/usr/bin/ssh");
    // Tunnel timing, in seconds of `second` (tests shrink the second to milliseconds, so
    // texts such as the reconnect countdown still read in whole seconds).
    std::chrono::milliseconds second{1000};
    int settleSeconds = 3;       // alive this long means connected
    int backoffBaseSeconds = 5;  // first reconnect delay, doubling per attempt
    int backoffCapSeconds = 60;  // longest reconnect delay
    int killSeconds = 5;         // SIGTERM, then SIGKILL after this
    quint16 pacPort = PacServer::defaultPort; // 0 picks a free port (tests)
    bool startPacServer = true;
    std::chrono::milliseconds syncPollInterval{5000};
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

/// The one stateful centre: owns the host list and its file, runs one supervised ssh process
/// per connected host, keeps the global tunnel settings, the PAC server and the folder sync.
class TunnelManager : public QObject
{
    Q_OBJECT

public:
    using Options = TunnelManagerOptions;

    /// A local port bound by two rules.
    struct PortConflict
    {
        qint64 port = 0;
        QString otherHostName;
        bool operator==(const PortConflict &) const = default;
    };

    explicit TunnelManager(Options options = Options(), QObject *parent = nullptr);
    ~TunnelManager() override;

    // Host list, in user order. Callers change it and then call save().
    const QList<SSHHost> &hosts() const { return m_hosts; }
    void setHosts(const QList<SSHHost> &hosts);
    std::optional<SSHHost> host(const QUuid &id) const;
    void save();
    void deleteHost(const QUuid &id);

    // Run-time state.
    ConnectionStatus status(const QUuid &id) const { return m_statuses.value(id); }
    const QHash<QUuid, ConnectionStatus> &statuses() const { return m_statuses; }
    const QHash<QUuid, QDateTime> &connectedAt() const { return m_connectedAt; }
    bool isActive(const SSHHost &host) const { return status(host.id).isActive(); }
    /// The running ssh's process id, or 0.
    qint64 processId(const QUuid &id) const;

    // Global settings, stored on every assignment.
    bool performanceMode() const { return m_performanceMode; }
    void setPerformanceMode(bool on);
    QString globalProxyJump() const { return m_globalProxyJump; }
    void setGlobalProxyJump(const QString &jumpHost);
    bool globalProxyJumpEnabled() const { return m_globalProxyJumpEnabled; }
    void setGlobalProxyJumpEnabled(bool on);
    QString proxyExceptions() const { return m_proxyExceptions; }
    void setProxyExceptions(const QString &text);

    // Tunnels.
    void connect(const SSHHost &host);
    void disconnect(const SSHHost &host);
    void toggle(const SSHHost &host);
    /// Stops every ssh process; run when the application quits.
    void terminateAllProcesses();
    /// Number of ssh processes that have not ended yet (also those asked to stop).
    int runningProcessCount() const;

    /// The ssh argument list for a host (without the program name and password options).
    QStringList sshArguments(const SSHHost &host, bool expandTilde = true) const;
    /// The copyable one-line command: "ssh" and the arguments joined by spaces, unquoted.
    QString sshCommand(const SSHHost &host) const;
    /// The append-only log of a host.
    QString logFilePath(const SSHHost &host) const;
    QString logDir() const { return m_options.logDir; }
    QString hostsFile() const { return m_options.hostsFile; }

    // Ports and uptime.
    QList<PortConflict> portConflicts(const SSHHost &host) const;
    qint64 suggestedDynamicPort() const;
    std::optional<QString> uptimeString(const QUuid &id) const;

    // PAC.
    PacServer *pacServer() const { return m_pacServer; }
    /// Appends one exception, normalised, unless it is empty or already listed.
    void addProxyException(const QString &pattern);
    // The exception-list operations (ProxyExceptions), also reachable through the manager.
    static QStringList parseExceptions(const QString &text);
    static QString normalizeExceptionPattern(const QString &input);
    static QString normalizeExceptions(const QString &text);
    static QStringList directPatterns(const QString &pacText);
    /// Merges a foreign PAC file's patterns into Dynamic rules; returns the number added.
    int importPacPatterns(const QString &filePath);

    // Folder sync and imports.
    FolderSync *folderSync() const { return m_folderSync; }
    bool isReceivingFolderUpdate() const { return m_isReceivingFolderUpdate; }
    /// Adopts a list that arrived through the sync folder: hosts no longer in it are
    /// disconnected, the others keep running; hosts.json is written (with `encoded` when
    /// the list's encoding is at hand), nothing is pushed back.
    void applyFolderHosts(const QList<SSHHost> &hosts, const QByteArray &encoded = {});
    /// Appends the hosts of an own backup whose names are new; returns (imported, skipped),
    /// or nothing when the file cannot be read or is not a host list.
    std::optional<std::pair<int, int>> importFerrobayBackup(const QString &filePath);
    /// Returns (imported, skipped); (0, 0) when the file cannot be read.
    std::pair<int, int> importFromCoreTunnel(const QString &filePath);

Q_SIGNALS:
    void hostsChanged();
    void statusChanged(const QUuid &id);
    void settingsChanged();
    void proxyExceptionsChanged();

private:
    void connectOnStartupHosts();
    void reconnectActiveHosts();
    void setStatus(const QUuid &id, const ConnectionStatus &status);
    void launch(const SSHHost &host, const std::optional<QString> &password);
    void launchPending();
    void onProcessEnded(const QUuid &id, QProcess *process, int exitCode);
    void onLaunchFailed(const QUuid &id, QProcess *process);
    void scheduleReconnect(const QUuid &id, const QString &message);
    void cancelRetry(const QUuid &id);
    void stopProcess(QProcess *process);
    void removeAskpassFile(const QUuid &id);
    void appendToLog(const QString &path, const QByteArray &bytes);
    QString failureMessage(const QString &logPath, qint64 fromOffset, int exitCode) const;

    std::optional<QString> writeAskpassScript(const QString &password) const;
    QProcessEnvironment resolvedEnvironment() const;
    void removeStaleAskpassScripts() const;

    // PAC and folder-sync wiring (TunnelManagerPac.cpp, TunnelManagerSync.cpp).
    void startPacServer();
    void regeneratePac(const QList<SSHHost> &hosts, const QString &exceptions);
    void startFolderSync();
    void pushToFolder();

    Options m_options;
    std::unique_ptr<QSettings> m_ownedSettings;
    QSettings *m_settings = nullptr;

    QList<SSHHost> m_hosts;
    QHash<QUuid, ConnectionStatus> m_statuses;
    QHash<QUuid, QDateTime> m_connectedAt;
    QHash<QUuid, QProcess *> m_processes;
    // Password hosts whose keyring answer is in, launched one per event-loop turn.
    QList<std::function<void()>> m_pendingLaunches;
    QHash<QUuid, QString> m_tempAskpassFiles;
    QHash<QUuid, QTimer *> m_retryTasks;
    QHash<QUuid, int> m_retryCounts;
    QSet<QUuid> m_manuallyDisconnected;

    PacServer *m_pacServer = nullptr;
    FolderSync *m_folderSync = nullptr;
    bool m_isReceivingFolderUpdate = false;

    bool m_performanceMode = false;
    QString m_globalProxyJump;
    bool m_globalProxyJumpEnabled = false;
    QString m_proxyExceptions;
};
