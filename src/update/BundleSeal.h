#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

/// The seal of an application bundle: a signed list of the SHA-256 of every file in it. Stands in
/// for code signing: a bundle satisfies a team's requirement when the list is signed with that
/// team's pinned Ed25519 key and every file matches it, none missing and none extra.
namespace BundleSeal {

/// Team identifier -> raw 32-byte Ed25519 public key.
using KeyTable = QHash<QString, QByteArray>;

/// Relative to the bundle: the folder the seal lives in, left out of the seal itself.
inline constexpr QLatin1StringView sealDir{"Contents/_CodeSignature"};
inline constexpr QLatin1StringView manifestFile{"Contents/_CodeSignature/seal"};
inline constexpr QLatin1StringView signatureFile{"Contents/_CodeSignature/seal.sig"};

/// One sealed file: a regular file (hash of its bytes) or a symlink (hash of its target text).
struct Entry
{
    QString path; // relative to the bundle, '/'-separated
    QByteArray sha256Hex;
    bool operator==(const Entry &) const = default;
};

struct Result
{
    bool satisfied = false;
    QString output; // on failure, what a code-signing tool would print
};

/// The bundle's files outside the seal folder, sorted by path; nothing and an error text when a
/// file cannot be read or is neither a regular file nor a symlink.
std::optional<QList<Entry>> entries(const QString &bundlePath, QString *error = nullptr);
/// The manifest text for some entries: "<sha256 hex>  <path>\n" per entry.
QByteArray manifest(const QList<Entry> &entries);
/// The signature file's text for a team and a raw Ed25519 signature of the manifest.
QByteArray signatureText(const QString &team, const QByteArray &signature);

/// Whether the bundle is sealed by `team`, whose key must be in `keys`.
Result verify(const QString &bundlePath, const QString &team, const KeyTable &keys);

} // namespace BundleSeal
