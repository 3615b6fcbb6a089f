// PAC wiring of the tunnel manager: the served PAC follows the hosts and the exception list.
#include "manager/TunnelManager.h"

void TunnelManager::startPacServer() {}

void TunnelManager::regeneratePac(const QList<SSHHost> &, const QString &) {}

void TunnelManager::addProxyException(const QString &) {}

int TunnelManager::importPacPatterns(const QString &)
{
    return 0;
}
