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

/// A read that tells a missing password from a keyring that could not be read.
struct Read
{
    enum Outcome { Found, Missing, Failed };
    Outcome outcome = Missing;
    QString password; // when Found
    QString error;    // when Failed: the keyring's reason
    bool operator==(const Read &) const = default;
};
/// loadLater() with its answer as a Read.
void readLater(const QUuid &id, QObject *context, std::function<void(const Read &)> done);
// Without waiting, like loadLater(); all jobs, these and the waiting ones, run one after another
// in the order asked, so a read after a save sees the saved password. `done` runs on the thread
// of `context` when the job has finished, or never when `context` is gone first.
void saveLater(const QString &password, const QUuid &id, QObject *context, std::function<void()> done);
void removeLater(const QUuid &id, QObject *context, std::function<void()> done);

} // namespace KeychainStore
