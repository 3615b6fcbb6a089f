#pragma once

#include "model/SSHHost.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <optional>

/// Host-list files written for other places — backups, the shared sync file — and read back
/// from them: the JSON array of hosts.json, nothing added.
namespace Backup {

inline constexpr QLatin1StringView suggestedFileName{"ferrobay-backup.json"};

/// Larger files are refused unread: about 40,000 hosts, far beyond any real list, yet small
/// enough that a hostile or broken file cannot exhaust memory.
inline constexpr qint64 maxFileSize = 32 * 1024 * 1024;

/// The bytes of a host list, exactly as hosts.json holds them.
QByteArray encode(const QList<SSHHost> &hosts);
/// Nothing when the bytes are not a complete, valid host list. Ids are unique in the result
/// (see giveUniqueIds).
std::optional<QList<SSHHost>> decode(const QByteArray &json);
/// Every run-time table, the keyring and the tools find a host by its id, so a list where two
/// hosts share one would have them share a process, a status and a password, and deleting
/// one would delete both: a later host whose id is already taken gets a new one, the same
/// one for the same list every time.
void giveUniqueIds(QList<SSHHost> &hosts);

/// The bytes of a regular file of at most maxFileSize; nothing for a missing or unreadable
/// file, a directory, a pipe or a device (which could block the reader forever).
std::optional<QByteArray> readBytes(const QString &filePath, QString *error = nullptr);
/// Reads and decodes a host-list file; nothing on any error.
std::optional<QList<SSHHost>> read(const QString &filePath);
/// Writes the list atomically (a failed write leaves the old file); false on failure.
bool write(const QString &filePath, const QList<SSHHost> &hosts);
/// The same for a list encoded already.
bool writeBytes(const QString &filePath, const QByteArray &encoded);

/// The hosts of `incoming` to append to `current`, in order: those whose name no host of
/// `current` has (exact comparison). Ids are kept unless already used by another host, in
/// which case the imported host gets a fresh one.
QList<SSHHost> hostsToImport(const QList<SSHHost> &current, const QList<SSHHost> &incoming);

} // namespace Backup
