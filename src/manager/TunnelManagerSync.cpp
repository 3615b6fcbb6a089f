// Folder-sync wiring and imports of the tunnel manager.
#include "manager/TunnelManager.h"

#include "sync/Backup.h"
#include "sync/CoreTunnelImporter.h"
#include "sync/FolderSync.h"

#include <QScopedValueRollback>
#include <QSet>

namespace {

QSet<QUuid> idsOf(const QList<SSHHost> &hosts)
{
    QSet<QUuid> ids;
    ids.reserve(hosts.size());
    for (const SSHHost &host : hosts)
        ids.insert(host.id);
    return ids;
}

} // namespace

void TunnelManager::startFolderSync()
{
    m_folderSync = new FolderSync(m_settings, m_options.syncPollInterval, this);
    QObject::connect(m_folderSync, &FolderSync::hostsReceived, this, &TunnelManager::applyFolderHosts);
    if (!m_folderSync->hasFolder())
        return;

    if (auto folderHosts = m_folderSync->readHosts()) {
        // Hosts started from hosts.json a moment ago that the shared list no longer has would
        // otherwise run on with no host left to show or stop them.
        const QSet<QUuid> kept = idsOf(*folderHosts);
        const QList<SSHHost> current = m_hosts;
        for (const SSHHost &host : current) {
            if (!kept.contains(host.id) && status(host.id).kind != ConnectionStatus::Disconnected)
                disconnect(host);
        }
        setHosts(*folderHosts);
    }
    m_folderSync->startPolling();
}

void TunnelManager::pushToFolder()
{
    if (m_folderSync)
        m_folderSync->push(m_hosts);
}

void TunnelManager::applyFolderHosts(const QList<SSHHost> &newHosts, const QByteArray &encoded)
{
    const QScopedValueRollback receiving(m_isReceivingFolderUpdate, true);

    const QSet<QUuid> kept = idsOf(newHosts);
    const QList<SSHHost> current = m_hosts;
    for (const SSHHost &host : current) {
        if (!kept.contains(host.id))
            disconnect(host);
    }
    setHosts(newHosts);
    // Written directly rather than through save(), which would push the list straight back.
    // An observer of hostsChanged may have changed the list again meanwhile.
    const bool encodedIsCurrent = !encoded.isEmpty() && m_hosts == newHosts;
    writeHostsFile(encodedIsCurrent ? encoded : Backup::encode(m_hosts));
}

std::optional<std::pair<int, int>> TunnelManager::importFerrobayBackup(const QString &filePath)
{
    const auto decoded = Backup::read(filePath);
    if (!decoded)
        return std::nullopt;
    const QList<SSHHost> kept = Backup::hostsToImport(m_hosts, *decoded);
    // One change and one save for the whole file: saving after every host writes hosts.json
    // and the sync file once per host, which for a large backup froze the application for
    // minutes, and the end state is the same.
    if (!kept.isEmpty()) {
        setHosts(m_hosts + kept);
        save();
    }
    return std::pair{int(kept.size()), int(decoded->size() - kept.size())};
}

std::pair<int, int> TunnelManager::importFromCoreTunnel(const QString &filePath)
{
    const auto converted = CoreTunnelImporter::importHosts(filePath);
    if (!converted)
        return {0, 0};
    const QList<SSHHost> kept = Backup::hostsToImport(m_hosts, *converted);
    if (!kept.isEmpty())
        setHosts(m_hosts + kept);
    save();
    return {int(kept.size()), int(converted->size() - kept.size())};
}
