#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QObject;

/// Host passwords in the desktop keyring (service "com.ferrobay.app", account the host's
/// upper-case UUID). Failures are silent: a password that cannot be read is no password.
///
/// load(), save() and remove() return when the keyring has answered. The calling thread waits
/// without running its event loop meanwhile, so nothing else of the caller runs in between.
namespace KeychainStore {

inline constexpr QLatin1StringView service{"com.ferrobay.app"};

/// The item's account name for a host: its canonical upper-case UUID.
QString account(const QUuid &id);

std::optional<QString> load(const QUuid &id);
/// Stores or replaces; an empty password is stored as an empty item.
void save(const QString &password, const QUuid &id);
void remove(const QUuid &id);

/// Reads the password without waiting: `done` runs later on the thread of `context`, or never
/// when `context` is destroyed first. It gets the password (nothing when none is stored), or,
/// when the keyring could not be read at all (no keyring service, locked, an error), its reason.
void loadLater(const QUuid &id, QObject *context,
               std::function<void(const std::optional<QString> &password, const QString &error)> done);
/// The same for a caller that takes an unreadable keyring as no password.
void loadLater(const QUuid &id, QObject *context,
               std::function<void(const std::optional<QString> &)> done);

} // namespace KeychainStore
