#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// The last generated PAC, kept on disk beside exactly what it was generated from: the bytes
/// of hosts.json, the exception list and the build of the generator. A start that finds the
/// same three answers with it at once, before the host list is decoded; anything else (another
/// list, another build, a damaged or missing file) finds nothing and generates as usual.
namespace PacCache {

/// The kept PAC when `filePath` holds one generated from exactly these inputs.
std::optional<QString> read(const QString &filePath, const QByteArray &hostsJson, const QString &exceptions);

/// Keeps `pac` with its inputs, replacing the file atomically; false when it could not be
/// written (or this build cannot tell itself from others).
bool write(const QString &filePath, const QByteArray &hostsJson, const QString &exceptions, const QString &pac);

/// The file's content for these inputs (empty when this build cannot tell itself from others).
QByteArray encode(const QByteArray &hostsJson, const QString &exceptions, const QString &pac);

} // namespace PacCache
