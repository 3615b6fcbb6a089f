// Port bookkeeping and uptime: read-only queries for the windows.
#include "manager/TunnelManager.h"

#include "manager/TunnelSupervisor.h"

#include <QMap>

using namespace Qt::StringLiterals;

namespace {

// Local and Dynamic rules open a port on this machine; Remote rules open theirs on the server.
bool listensLocally(const ForwardingRule &rule)
{
    return rule.type != ForwardingType::Remote && rule.enabled && rule.bindPort > 0;
}

} // namespace

// Gathers the locally listening ports of every other host, where a later host in the list replaces
// the name of an earlier one on the same port. Each of this host's local rules is then reported
// with that name, or with its own name when an earlier rule of its own took the port. Two own
// rules on 1080 give one conflict {1080, host.name}.
QList<TunnelManager::PortConflict> TunnelManager::portConflicts(const SSHHost &host) const
{
    QHash<qint64, QString> takenElsewhere;
    for (const SSHHost &other : m_hosts) {
        if (other.id == host.id)
            continue;
        for (const ForwardingRule &rule : other.forwardingRules) {
            if (listensLocally(rule))
                takenElsewhere.insert(rule.bindPort, other.name);
        }
    }
    QList<PortConflict> conflicts;
    QSet<qint64> seen;
    for (const ForwardingRule &rule : host.forwardingRules) {
        if (!listensLocally(rule))
            continue;
        if (auto it = takenElsewhere.constFind(rule.bindPort); it != takenElsewhere.cend())
            conflicts.append({rule.bindPort, *it});
        else if (seen.contains(rule.bindPort))
            conflicts.append({rule.bindPort, host.name});
        seen.insert(rule.bindPort);
    }
    return conflicts;
}

// Counts every rule with a port, Remote and disabled ones too, and returns the first free port
// from 21000 upward: with 21000 and 21001 taken, 21002.
qint64 TunnelManager::suggestedDynamicPort() const
{
    QSet<qint64> taken;
    for (const SSHHost &host : m_hosts) {
        for (const ForwardingRule &rule : host.forwardingRules) {
            if (rule.bindPort > 0)
                taken.insert(rule.bindPort);
        }
    }
    qint64 port = 21000;
    while (taken.contains(port))
        ++port;
    return port;
}

std::optional<QString> TunnelManager::uptimeString(const QUuid &id) const
{
    // A host with no connected run has no valid time, so no uptime is shown.
    const QDateTime connectedAt = m_supervisor->tunnels().value(id).connectedAt;
    if (!connectedAt.isValid())
        return std::nullopt;
    const qint64 s = connectedAt.secsTo(m_options.clock());
    const qint64 m = s / 60, h = s / 3600, d = s / 86400;
    if (s < 60)
        return u"< 1m"_s;
    if (s < 3600)
        return u"%1m"_s.arg(m);
    // 3720 s gives m=62, h=1, so "1h 2m"; 90000 s gives d=1, h=25, so "1d 1h".
    if (s < 86400)
        return m % 60 ? u"%1h %2m"_s.arg(h).arg(m % 60) : u"%1h"_s.arg(h);
    return h % 24 ? u"%1d %2h"_s.arg(d).arg(h % 24) : u"%1d"_s.arg(d);
}
