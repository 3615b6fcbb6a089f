// Password hosts: the askpass script and the environment ssh starts with.
#include "manager/TunnelManager.h"

std::optional<QString> TunnelManager::writeAskpassScript(const QString &) const
{
    return std::nullopt;
}

QProcessEnvironment TunnelManager::resolvedEnvironment() const
{
    return QProcessEnvironment::systemEnvironment();
}

void TunnelManager::removeStaleAskpassScripts() const {}
