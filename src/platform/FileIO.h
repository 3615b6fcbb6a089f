#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// Reading files that others may have replaced with something else, and replacing files whole.
namespace FileIO {

/// The bytes of a regular file (a symbolic link counts when it leads to one) of at most
/// `maxSize` bytes. Nothing, with a reason in `error`, for a missing or unreadable file, a
/// directory, a pipe or a device (which could block the reader forever or never end), or a
/// larger file.
std::optional<QByteArray> readRegularFile(const QString &filePath, qint64 maxSize, QString *error = nullptr);

/// Replaces the file with `bytes` atomically: the new content is written beside it, flushed and
/// synced to disk, and only then renamed over it. When any step fails (a full disk, a file-size
/// limit) nothing is committed, the old file stays whole, and the result is false with a
/// reason in `error`. A symbolic link at the path is followed: its target is replaced. Anything
/// but a regular file (a pipe, a device, a link to one) is refused, never replaced.
bool writeAtomically(const QString &filePath, const QByteArray &bytes, QString *error = nullptr);

} // namespace FileIO
