#pragma once

#include "mcp/Snapshot.h"
#include "model/SSHHost.h"

#include <QList>
#include <QString>

/// The parts of a host's list_tunnels lines that depend on the host alone, prepared once per
/// change of the host list; a call only fills in the verdicts from its port probe.
struct HostLines
{
    /// One forwarding rule's line: `before`, the state of `port` when `probed`, then `after`
    /// (empty, or a line feed and the SOCKS proxy's PAC routes).
    struct Rule
    {
        QString before;
        bool probed = false;
        qint64 port = 0;
        QString after;
    };

    QString headFront; // name and dash, before the verdict
    QString headTail;  // dash, endpoint and tags, after it
    QList<qint64> localPorts;
    QList<Rule> rules;
    QString searchText;

    static HostLines of(const SSHHost &host, const Snapshot &snapshot);
    static QList<HostLines> of(const QList<SSHHost> &hosts, const Snapshot &snapshot);

    /// Appends the host's lines (head first, lines separated by line feeds, none after the
    /// last) with the verdicts of `snapshot`.
    void appendTo(QString &text, const Snapshot &snapshot) const;
};
