#pragma once

#include "manager/ForwardFailure.h"
#include "manager/SshOutputReader.h"
#include "model/SSHHost.h"

#include <QDateTime>
#include <QList>
#include <QString>

class QProcess;
class QTimer;

/// Everything the manager keeps about one host's tunnel while the application runs: its
/// status, the ssh process of the current run and what belongs to that run, and the pending
/// reconnect. The process and the timer belong to the supervisor; the record only points at them.
struct Tunnel
{
    ConnectionStatus status;

    /// A launch is on its way (the keyring's answer or the launch turn is awaited): its number,
    /// or 0. disconnect() clears it, and a launch whose number is no longer here is dropped.
    quint64 pendingLaunch = 0;
    /// The ssh of the current run, or nullptr. A process asked to stop stays here, marked
    /// `stopping`, until it ends or a new run replaces it.
    QProcess *process = nullptr;
    /// The current process was asked to stop (disconnect, quit): its end is no failure.
    bool stopping = false;
    /// The run's log, fixed at launch so a rename cannot split one run over two files.
    QString logPath;
    /// The private script that answers ssh's password prompt, while the run needs it.
    QString askpassPath;
    /// When the run counted as connected; invalid before that.
    QDateTime connectedAt;

    /// This run's error output, followed as it arrives (the log file is shared by hosts of
    /// one name and is never read back).
    SshOutputReader errorOutput;
    /// Why the last run ended on its own, as the status shows it.
    QString reason;
    /// Forwards this run could not set up while the tunnel kept running.
    QList<ForwardFailure> failedForwards;
    /// Runs in a row that ended in a refused login.
    int authenticationFailures = 0;

    /// The pending reconnect (single-shot), or nullptr, and when it is due.
    QTimer *retryTimer = nullptr;
    QDateTime retryAt;
    /// Failed runs since the last connected one; the reconnect delay doubles with each.
    int retryCount = 0;

    /// A process that runs for this host and was not asked to stop.
    bool isRunning() const { return process && !stopping; }

    bool operator==(const Tunnel &) const = default;
};
