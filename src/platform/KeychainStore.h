#pragma once

#include <QString>
#include <QUuid>

#include <optional>

/// Host passwords in the desktop keyring (service "com.ferrobay.app", account the host's
/// upper-case UUID). Failures are silent: a password that cannot be read is no password.
namespace KeychainStore {

std::optional<QString> load(const QUuid &id);
void save(const QString &password, const QUuid &id);
void remove(const QUuid &id);

} // namespace KeychainStore
