// Single-host changes of the list, each announced by its own signal, and keyring jobs that
// never make the caller wait.
#include "manager/TunnelManager.h"


#include <algorithm>

namespace {

QList<QUuid> idsOf(const QList<SSHHost> &hosts)
{
    QList<QUuid> ids;
    ids.reserve(hosts.size());
    for (const SSHHost &host : hosts)
        ids.append(host.id);
    return ids;
}

} // namespace

int TunnelManager::rowOf(const QUuid &id) const
{
    for (qsizetype row = 0; row < m_hosts.size(); ++row) {
        if (m_hosts.at(row).id == id)
            return int(row);
    }
    return -1;
}

void TunnelManager::appendHost(const SSHHost &host)
{
    QList<SSHHost> hosts = m_hosts;
    hosts.append(host);
    setHosts(hosts);
}

bool TunnelManager::updateHost(const SSHHost &host)
{
    const int row = rowOf(host.id);
    if (row < 0)
        return false;
    if (m_hosts.at(row) == host)
        return true;
    if (!m_savedCopies.contains(host.id))
        m_savedCopies.insert(host.id, m_hosts.at(row));
    QList<SSHHost> hosts = m_hosts;
    hosts[row] = host;
    regeneratePac(hosts, m_proxyExceptions);
    m_hosts = std::move(hosts);
    Q_EMIT hostChanged(host.id);
    Q_EMIT hostsChanged();
    return true;
}

bool TunnelManager::moveHosts(const QList<QUuid> &ids, int row)
{
    row = std::clamp(row, 0, int(m_hosts.size()));
    QList<QUuid> moving;
    for (const SSHHost &host : std::as_const(m_hosts)) {
        if (ids.contains(host.id))
            moving.append(host.id);
    }
    // The moving hosts go, in list order, in front of the first other host at or after `row`.
    QUuid anchor;
    for (int i = row; i < m_hosts.size(); ++i) {
        if (!moving.contains(m_hosts.at(i).id)) {
            anchor = m_hosts.at(i).id;
            break;
        }
    }
    QList<SSHHost> hosts = m_hosts;
    QList<std::pair<int, int>> moves;
    for (const QUuid &id : std::as_const(moving)) {
        int from = 0;
        while (hosts.at(from).id != id)
            ++from;
        int to = int(hosts.size()) - 1;
        if (!anchor.isNull()) {
            int anchorRow = 0;
            while (hosts.at(anchorRow).id != anchor)
                ++anchorRow;
            to = anchorRow > from ? anchorRow - 1 : anchorRow;
        }
        if (from != to) {
            hosts.move(from, to);
            moves.append({from, to});
        }
    }
    if (moves.isEmpty())
        return false;
    regeneratePac(hosts, m_proxyExceptions);
    m_hosts = std::move(hosts);
    // One signal per single move, each against the list as it stood after the previous one.
    for (const auto &[from, to] : std::as_const(moves))
        Q_EMIT hostMoved(from, to);
    Q_EMIT hostsChanged();
    return true;
}

std::optional<SSHHost> TunnelManager::savedHost(const QUuid &id) const
{
    if (auto saved = m_savedCopies.find(id); saved != m_savedCopies.end())
        return *saved;
    return host(id);
}

// Called with the list as it was, after m_hosts has become the new one: single inserts at the
// end, removals and in-place changes get their own signals, anything else is a reset.
void TunnelManager::announceListChange(const QList<SSHHost> &before)
{
    const QList<QUuid> oldIds = idsOf(before);
    const QList<QUuid> newIds = idsOf(m_hosts);
    for (auto it = m_savedCopies.begin(); it != m_savedCopies.end();) {
        const int row = int(newIds.indexOf(it.key()));
        // A host replaced from outside (sync, import) is what it now is; one gone is gone.
        if (row < 0 || m_hosts.at(row) != before.value(oldIds.indexOf(it.key())))
            it = m_savedCopies.erase(it);
        else
            ++it;
    }

    // Removals only: the new ids are the old ones with some left out, in the same order.
    QList<int> removed;
    qsizetype next = 0;
    bool subsequence = true;
    for (qsizetype i = 0; i < oldIds.size(); ++i) {
        if (next < newIds.size() && oldIds.at(i) == newIds.at(next))
            ++next;
        else
            removed.append(int(i));
    }
    // Or insertions only, at the end.
    const bool appended = newIds.size() >= oldIds.size() && newIds.mid(0, oldIds.size()) == oldIds;
    if (!appended && (next != newIds.size() || removed.isEmpty()))
        subsequence = false;

    if (appended) {
        for (qsizetype row = 0; row < before.size(); ++row) {
            if (before.at(row) != m_hosts.at(row))
                Q_EMIT hostChanged(m_hosts.at(row).id);
        }
        for (qsizetype row = before.size(); row < m_hosts.size(); ++row)
            Q_EMIT hostInserted(int(row));
    } else if (subsequence) {
        for (auto it = removed.crbegin(); it != removed.crend(); ++it)
            Q_EMIT hostRemoved(*it);
        for (qsizetype i = 0, row = 0; i < before.size(); ++i) {
            if (removed.contains(int(i)))
                continue;
            if (before.at(i) != m_hosts.at(row))
                Q_EMIT hostChanged(m_hosts.at(row).id);
            ++row;
        }
    } else {
        Q_EMIT hostsReset();
    }
    Q_EMIT hostsChanged();
}

void TunnelManager::savePassword(const QUuid &id, const QString &password)
{
    ++m_pendingKeyringJobs;
    KeychainStore::saveLater(password, id, this, [this, id] {
        --m_pendingKeyringJobs;
        Q_EMIT passwordStored(id);
    });
}

void TunnelManager::removePassword(const QUuid &id)
{
    ++m_pendingKeyringJobs;
    KeychainStore::removeLater(id, this, [this, id] {
        --m_pendingKeyringJobs;
        Q_EMIT passwordStored(id);
    });
}

void TunnelManager::readPassword(const QUuid &id, QObject *context,
                                 std::function<void(const KeychainStore::Read &)> done)
{
    KeychainStore::readLater(id, context, std::move(done));
}

void TunnelManager::waitForKeyring()
{
    // Jobs run in order: once a read asked now is answered, every earlier job has finished.
    if (m_pendingKeyringJobs > 0)
        KeychainStore::load(QUuid());
}
