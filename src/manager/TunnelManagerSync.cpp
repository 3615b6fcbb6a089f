// Folder-sync wiring and imports of the tunnel manager.
#include "manager/TunnelManager.h"

void TunnelManager::startFolderSync() {}

void TunnelManager::pushToFolder() {}

void TunnelManager::applyFolderHosts(const QList<SSHHost> &) {}

std::pair<int, int> TunnelManager::importFromCoreTunnel(const QString &)
{
    return {0, 0};
}
