#pragma once

#include "manager/ForwardFailure.h"
#include "manager/TunnelManagerOptions.h"
#include "model/SSHHost.h"
#include "platform/KeychainStore.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class FolderSync;
class PacKeeper;
class QSettings;
class TunnelSupervisor;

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

    // Changes of single hosts, each announced by its own signal (and hostsChanged), so that a
    // list view updates one row instead of the whole list (TunnelManagerHosts.cpp).
    /// The host's row in hosts(), or -1.
    int rowOf(const QUuid &id) const;
    void appendHost(const SSHHost &host);
    /// Replaces the host with the same id (a live edit, not yet saved); false when no host has
    /// that id any more, in which case nothing is added.
    bool updateHost(const SSHHost &host);
    /// Moves the hosts with these ids, in their list order, to stand before the host now at
    /// `row` (hosts().size(): to the end); false when nothing moved.
    bool moveHosts(const QList<QUuid> &ids, int row);
    /// The host as it was last loaded or saved, before live edits: what reconnects use, so a
    /// half-typed name or port never starts a tunnel by itself.
    std::optional<SSHHost> savedHost(const QUuid &id) const;

    // Passwords in the keyring, without waiting: the jobs run on the keyring's own thread in the
    // order asked, so a read after a save sees the saved password.
    void savePassword(const QUuid &id, const QString &password);
    void removePassword(const QUuid &id);
    /// `done` runs on the thread of `context` with the answer, or never when `context` is gone.
    void readPassword(const QUuid &id, QObject *context, std::function<void(const KeychainStore::Read &)> done);
    /// Waits until every keyring save and removal asked for so far has finished (quitting, tests).
    void waitForKeyring();

    // Run-time state, one record per host (TunnelSupervisor keeps them).
    ConnectionStatus status(const QUuid &id) const;
    /// The status of every host that has one.
    QHash<QUuid, ConnectionStatus> statuses() const;
    /// When each connected host's current run counted as connected.
    QHash<QUuid, QDateTime> connectedAt() const;
    bool isActive(const SSHHost &host) const { return status(host.id).isActive(); }
    /// The running ssh's process id, or 0.
    qint64 processId(const QUuid &id) const;
    /// When the pending reconnect of a host is due; invalid when none is pending.
    QDateTime nextRetryAt(const QUuid &id) const;
    /// The forwards ssh could not set up in the host's latest run while the tunnel kept running
    /// (a local port already taken, a remote port the server refused), in the order ssh
    /// reported them. Kept after the run ends; cleared when the host starts again.
    QList<ForwardFailure> forwardFailures(const QUuid &id) const;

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
    /// Every host waiting in a reconnect countdown connects now, its back-off count cleared.
    /// Runs when the network comes back.
    void reconnectWaitingHosts();
    /// From now on, follows this computer: when the network comes back, hosts waiting in a
    /// countdown connect at once; after waking from sleep, every active host restarts. Each
    /// part is off where the platform cannot report it. The application and headless mode
    /// call it once; tests that do not are left alone by the machine's network and sleep.
    void followSystemEvents();

    /// The ssh argument list for a host (without the program name and password options).
    QStringList sshArguments(const SSHHost &host, bool expandTilde = true) const;
    /// The copyable one-line command: "ssh" and the arguments joined by spaces, unquoted.
    QString sshCommand(const SSHHost &host) const;
    /// The jump host ssh gets for a host (its own, else the global one when that is on), or empty.
    QString proxyJump(const SSHHost &host) const;
    /// "Invalid hostname" or "Invalid jump host" when ssh would read the host's destination or
    /// its jump host as an option (they begin with "-"); empty when neither does.
    QString optionInjectionError(const SSHHost &host) const;
    /// The append-only log of a host.
    QString logFilePath(const SSHHost &host) const;
    QString logDir() const { return m_options.logDir; }
    QString hostsFile() const { return m_options.hostsFile; }
    /// Where the hosts.json that could not be read as a host list at start-up was kept
    /// ("hosts.json.corrupt-<UTC time>", beside it), so that the user can recover it; empty
    /// when it read fine or did not exist. Such a start begins with an empty list.
    QString corruptHostsFileBackup() const { return m_corruptHostsFileBackup; }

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
    /// Any change of the host list; the signals below say which one, after it happened.
    void hostsChanged();
    void hostInserted(int row);
    void hostChanged(const QUuid &id);
    void hostRemoved(int row);
    /// The host at `from` now stands at `to` (QList::move).
    void hostMoved(int from, int to);
    /// The whole list was replaced by one that differs in more than single changes.
    void hostsReset();
    /// A keyring save or removal asked for by savePassword()/removePassword() has finished.
    void passwordStored(const QUuid &id);
    void statusChanged(const QUuid &id);
    /// forwardFailures(id) changed: a failure was reported, or the list was cleared.
    void forwardFailuresChanged(const QUuid &id);
    void settingsChanged();
    void proxyExceptionsChanged();

private:
    // Reading and writing hosts.json (TunnelManagerStore.cpp).
    std::optional<QByteArray> readHostsFile() const;
    void loadHostsFile(const std::optional<QByteArray> &bytes);
    void keepCorruptHostsFile(const QByteArray &bytes);
    bool writeHostsFile(const QByteArray &bytes);

    void connectOnStartupHosts();
    void reconnectActiveHosts();

    // PAC and folder-sync wiring (TunnelManagerPac.cpp, TunnelManagerSync.cpp).
    void startPacServer(const std::optional<QByteArray> &hostsBytes);
    void regeneratePac(const QList<SSHHost> &hosts, const QString &exceptions);
    void keepPac();
    void startFolderSync();
    void pushToFolder();

    Options m_options;
    std::unique_ptr<QSettings> m_ownedSettings;
    QSettings *m_settings = nullptr;

    void announceListChange(const QList<SSHHost> &before);

    QList<SSHHost> m_hosts;
    // Hosts edited live since the last save, as they were saved.
    QHash<QUuid, SSHHost> m_savedCopies;
    int m_pendingKeyringJobs = 0;
    std::unique_ptr<TunnelSupervisor> m_supervisor;
    QString m_corruptHostsFileBackup;
    // False when an unreadable hosts.json could be neither copied nor moved aside: it is then
    // the user's only copy and is never written over.
    bool m_hostsFileWritable = true;

    PacServer *m_pacServer = nullptr;
    // Keeps the PAC with the hosts.json it came from for the next start; none when nothing is kept.
    std::unique_ptr<PacKeeper> m_pacKeeper;
    std::optional<QByteArray> m_hostsBytes; // hosts.json as last read or written, the PAC's key
    QList<SSHHost> m_hostsAsWritten;        // the hosts those bytes hold
    FolderSync *m_folderSync = nullptr;
    bool m_isReceivingFolderUpdate = false;
    bool m_followingSystemEvents = false;

    bool m_performanceMode = false;
    QString m_globalProxyJump;
    bool m_globalProxyJumpEnabled = false;
    QString m_proxyExceptions;
};
