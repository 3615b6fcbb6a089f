#pragma once

#include "manager/Tunnel.h"
#include "manager/TunnelManagerOptions.h"

#include <QHash>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <functional>
#include <optional>

class TunnelManager;

/// Runs the tunnels behind the manager: one record per host, launches ssh (after the keyring
/// for password hosts), counts a run that stays up as connected, and restarts one that ends
/// on its own after a back-off that doubles up to a cap.
class TunnelSupervisor : public QObject
{
    Q_OBJECT

public:
    /// `manager` gives the current hosts and their ssh arguments; it outlives the supervisor.
    TunnelSupervisor(const TunnelManagerOptions &options, const TunnelManager &manager,
                     QObject *parent = nullptr);
    ~TunnelSupervisor() override;

    const QHash<QUuid, Tunnel> &tunnels() const { return m_tunnels; }
    ConnectionStatus status(const QUuid &id) const { return m_tunnels.value(id).status; }
    qint64 processId(const QUuid &id) const;
    int runningProcessCount() const;
    QString logFilePath(const SSHHost &host) const;

    void connect(const SSHHost &host);
    /// A host waiting in a reconnect countdown connects now, its back-off count cleared;
    /// any other host is left alone.
    void reconnectNow(const SSHHost &host);
    void disconnect(const QUuid &id);
    /// Disconnects and forgets the host.
    void remove(const QUuid &id);
    void terminateAll();

Q_SIGNALS:
    void statusChanged(const QUuid &id);
    void forwardFailuresChanged(const QUuid &id);

private:
    void setStatus(const QUuid &id, const ConnectionStatus &status);
    void onPasswordUnavailable(const QUuid &id, quint64 ticket, const QString &reason);
    void queueLaunch(const SSHHost &host, quint64 ticket, const std::optional<QString> &password);
    void launchPending();
    void launch(const SSHHost &host, const std::optional<QString> &password);
    void onSettled(const QUuid &id, QProcess *process);
    void onErrorOutput(const QUuid &id, QProcess *process, const QString &logPath);
    void onProcessEnded(const QUuid &id, QProcess *process, const QString &logPath, int exitCode,
                        QProcess::ExitStatus exitStatus);
    void onLaunchFailed(const QUuid &id, QProcess *process);
    void scheduleReconnect(const QUuid &id, const QString &message);
    void setForwardFailures(const QUuid &id, Tunnel &tunnel, const QList<ForwardFailure> &failures);
    void cancelRetry(Tunnel &tunnel);
    void stopProcess(Tunnel &tunnel);
    void removeAskpassFile(Tunnel &tunnel);
    static QString failureMessage(const Tunnel &tunnel, int exitCode, QProcess::ExitStatus exitStatus);

    std::optional<QString> writeAskpassScript(const QString &password) const;
    QProcessEnvironment resolvedEnvironment() const;
    void removeStaleAskpassScripts() const;

    const TunnelManagerOptions m_options;
    const TunnelManager &m_manager;
    QHash<QUuid, Tunnel> m_tunnels;
    // Launches whose keyring answer is in, started one per event-loop turn.
    QList<std::function<void()>> m_pendingLaunches;
    quint64 m_lastLaunchTicket = 0;
};
