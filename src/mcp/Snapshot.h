#pragma once

#include "mcp/Listener.h"
#include "model/SSHHost.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// What one tool call works on: the stored configuration and the listening ports, read fresh
/// for every call, with the per-port and per-host verdicts the tools print.
struct Snapshot
{
    QList<SSHHost> hosts;
    QStringList exceptions;
    std::optional<ListenerMap> listeners; // nothing when the port probe could not run

    /// The configuration (hosts.json, or the sync folder's list when it decodes, and the
    /// exception list) and a fresh port probe. Reads only; never writes a file or a setting.
    static Snapshot load();
    /// The configuration part of load(), without the port probe.
    static Snapshot loadConfiguration();

    /// Bind ports of the rules that open a port on this machine: not Remote, passed to ssh.
    QList<qint64> localPorts(const SSHHost &host) const;
    /// "up (ssh pid N)", "DOWN (nothing listening)", "BLOCKED (...)" or "state unknown".
    QString state(qint64 port) const;
    /// "UP", "PARTLY UP", "DOWN", "no local ports" or "state unknown".
    QString status(const SSHHost &host) const;
    /// The same for a host with these local ports.
    QString status(const QList<qint64> &localPorts) const;
    bool hasPortUp(const SSHHost &host) const;
    bool hasPortUp(const QList<qint64> &localPorts) const;
    /// Why the verdicts may mislead: lsof failed, or the application seems not to run.
    std::optional<QString> appNote() const;

    /// True when a process named ssh listens on the port.
    bool isSshListening(qint64 port) const;

    bool operator==(const Snapshot &) const = default;
};
