#pragma once

#include "model/SSHHost.h"
#include "sync/CTBackup.h"
#include "sync/ImportError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

/// Turns the profiles of a Core Tunnel ".coretunnel" backup into hosts.
namespace CoreTunnelImporter {

/// Decodes a backup: unknown keys are ignored, a missing required key or a wrong type fails
/// the whole file.
std::optional<CTBackup> decode(const QByteArray &json);

/// A new host (fresh id) for a profile.
SSHHost convert(const CTProfile &profile);
/// A new rule (fresh id) for a forwarding.
ForwardingRule convertRule(const CTForwarding &forwarding);

/// The converted hosts of a backup file, in file order; nothing (and the reason in `error`)
/// when the file cannot be read or is not a Core Tunnel backup.
std::optional<QList<SSHHost>> importHosts(const QString &filePath, ImportError *error = nullptr);

} // namespace CoreTunnelImporter
