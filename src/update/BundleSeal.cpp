/*
 * Seals a bundle and checks a bundle against its seal. scan walks the bundle, skipping the seal
 * folder, and hashes each regular file's bytes and each symlink's target text with SHA-256, sorted
 * by UTF-8 path; entries exposes that walk for sealing, and manifest and signatureText build the
 * two seal files. verify reads both seal files with a size cap, checks the team and the Ed25519
 * signature over the raw manifest bytes, and only then parses the manifest. It then rescans the
 * bundle and compares the result with the manifest, reporting added, modified and missing files
 * through failure.
 */
#include "update/BundleSeal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;

namespace BundleSeal {

namespace {

// The three failure texts verify can report: missing or oversized seal files, a file set that
// differs from the seal, and a signature that is wrong or from another team.
const QString notSigned = u"code object is not signed at all"_s;
const QString resourceInvalid = u"a sealed resource is missing or invalid"_s;
const QString notSatisfied = u"signature does not satisfy the requirement"_s;

// A seal lists every file of an application; anything near this size is not one of ours.
constexpr qint64 maxSealFileSize = 16 * 1024 * 1024;
// failure lists at most this many detail lines, so 25 details print 20 lines followed by "… and 5
// more".
constexpr int maxListedFiles = 20;

// The outcome of one walk of a bundle; entries and unsealable are disjoint once scan returns.
struct Scan
{
    QList<Entry> entries;
    QStringList unsealable; // present, but can never match a manifest line
    // Only the most recent read failure; each later failing path overwrites it.
    QString error;
};

// Streams the whole device into SHA-256; ok turns false when reading fails, and callers then
// discard the hex.
QByteArray hashOf(QIODevice &device, bool *ok)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    *ok = hash.addData(&device);
    return hash.result().toHex();
}

Scan scan(const QString &bundlePath)
{
    Scan result;
    const QDir bundle(bundlePath);
    // The trailing slash means a sibling such as "Contents/_CodeSignatureX" is still scanned,
    // while everything below the seal folder is skipped.
    const QString sealPrefix = sealDir + u'/';
    // Hidden and System make dotfiles, broken links and special files visible; without
    // FollowSymlinks the walk does not descend into linked folders.
    QDirIterator it(bundlePath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString absolute = it.next();
        const QString path = bundle.relativeFilePath(absolute);
        if (path == sealDir || path.startsWith(sealPrefix))
            continue;
        const QFileInfo info = it.fileInfo();
        // The link test comes first because isDir and isFile follow the link to its target.
        if (info.isSymLink()) {
            // The link itself is sealed, never what it points at (which may be outside).
            std::error_code failed;
            const auto target = std::filesystem::read_symlink(QFile::encodeName(absolute).toStdString(), failed);
            if (failed) {
                // A link whose target cannot be read lands in neither list, so verify reports it
                // as missing if the manifest names it.
                result.error = u"cannot read the link %1: %2"_s.arg(path, QString::fromStdString(failed.message()));
                continue;
            }
            // On POSIX this is the raw target bytes, hashed unchanged.
            const std::string text = target.native();
            result.entries.append({path, QCryptographicHash::hash(QByteArray::fromStdString(text),
                                                                  QCryptographicHash::Sha256).toHex()});
        } else if (info.isDir()) {
            // Folders carry no entry of their own, so an empty folder leaves no trace in the
            // manifest.
            continue;
        } else if (info.isFile()) {
            QFile file(absolute);
            bool ok = file.open(QIODevice::ReadOnly);
            const QByteArray hex = ok ? hashOf(file, &ok) : QByteArray();
            if (!ok) {
                result.error = u"cannot read %1: %2"_s.arg(path, file.errorString());
                // Listing the path lets verify report it as modified or added instead of silently
                // missing.
                result.unsealable.append(path);
                continue;
            }
            result.entries.append({path, hex});
        } else {
            // Sockets, FIFOs and device files cannot be hashed as files.
            result.unsealable.append(path);
        }
    }
    // Manifest lines are separated by newlines, so a path holding \n or \r could never be read
    // back; such entries move to unsealable, and the next statement drops them from entries.
    for (const Entry &entry : std::as_const(result.entries)) {
        if (entry.path.contains(u'\n') || entry.path.contains(u'\r'))
            result.unsealable.append(entry.path);
    }
    result.entries.removeIf([](const Entry &e) { return e.path.contains(u'\n') || e.path.contains(u'\r'); });
    // Comparing UTF-8 bytes matches the strictly ascending QByteArray order parseManifest demands;
    // for example "Z" (0x5A) sorts before "a" (0x61).
    std::sort(result.entries.begin(), result.entries.end(),
              [](const Entry &a, const Entry &b) { return a.path.toUtf8() < b.path.toUtf8(); });
    return result;
}

// An oversized or unopenable seal file yields nothing, which verify reports as not signed.
std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxSealFileSize)
        return std::nullopt;
    return file.readAll();
}

// "<hex>  <path>" lines -> path -> hex; nothing when a line does not have that form or the
// paths are not strictly ascending (a manifest from our own signer always is).
std::optional<QMap<QByteArray, QByteArray>> parseManifest(const QByteArray &text)
{
    QMap<QByteArray, QByteArray> files;
    // An empty manifest is an empty map, the seal of a bundle with no files.
    if (text.isEmpty())
        return files;
    // manifest ends every line with '\n'; dropping the last one before the split avoids a trailing
    // empty line.
    if (!text.endsWith('\n'))
        return std::nullopt;
    QByteArray previous;
    for (const QByteArray &line : text.chopped(1).split('\n')) {
        // 64 hex digits, two spaces and at least one path byte make 67 bytes at minimum.
        if (line.size() < 67 || line.at(64) != ' ' || line.at(65) != ' ')
            return std::nullopt;
        const QByteArray hex = line.left(64);
        // Only lowercase digits are accepted, as toHex produces them.
        if (!std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            return std::nullopt;
        const QByteArray path = line.mid(66);
        // Strict ordering also rejects a path listed twice.
        if (!files.isEmpty() && !(previous < path))
            return std::nullopt;
        files.insert(path, hex);
        previous = path;
    }
    return files;
}

struct SignatureFile
{
    QString team;
    QByteArray signature;
};

// Splits each line at its first colon, so values may contain colons; lines without one and unknown
// keys are ignored, and a repeated key overwrites the earlier one. The team must be non-empty and
// the signature exactly 64 bytes, the Ed25519 size.
std::optional<SignatureFile> parseSignature(const QByteArray &text)
{
    SignatureFile parsed;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (key == "team") {
            parsed.team = QString::fromUtf8(value);
        } else if (key == "signature") {
            // A character outside base64 fails the whole file instead of being skipped.
            auto decoded = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return std::nullopt;
            parsed.signature = *decoded;
        }
    }
    if (parsed.team.isEmpty() || parsed.signature.size() != 64)
        return std::nullopt;
    return parsed;
}

// Ed25519 is one-shot in OpenSSL: no digest is passed at init, and EVP_DigestVerify takes the
// whole message at once. A key that is not 32 bytes, or a failure to build the key or context,
// counts as not verifying.
bool ed25519Verifies(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    if (publicKey.size() != 32)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()), 32),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
        == 1;
}

// The first line is "<bundle>: <message>"; the details follow, one per line.
Result failure(const QString &bundlePath, const QString &message, const QStringList &details = {})
{
    QStringList lines{bundlePath + u": "_s + message};
    lines += details.mid(0, maxListedFiles);
    if (details.size() > maxListedFiles)
        lines.append(u"… and %1 more"_s.arg(details.size() - maxListedFiles));
    return {false, lines.join(u'\n')};
}

} // namespace

std::optional<QList<Entry>> entries(const QString &bundlePath, QString *error)
{
    if (!QFileInfo(bundlePath).isDir()) {
        if (error)
            *error = u"%1 is not a folder"_s.arg(bundlePath);
        return std::nullopt;
    }
    Scan found = scan(bundlePath);
    // A read error outranks the unsealable list when both are present.
    if (!found.error.isEmpty() || !found.unsealable.isEmpty()) {
        if (error) {
            *error = !found.error.isEmpty()
                ? found.error
                : u"cannot seal %1: not a regular file or symlink, or a name with a line break"_s.arg(found.unsealable.first());
        }
        return std::nullopt;
    }
    return found.entries;
}

// The inverse of parseManifest for entries in scan's order; entry {"a", h} becomes h followed by "
// a\n".
QByteArray manifest(const QList<Entry> &entries)
{
    QByteArray text;
    for (const Entry &entry : entries)
        text += entry.sha256Hex + "  " + entry.path.toUtf8() + '\n';
    return text;
}

// Written in the "key: value" form parseSignature reads.
QByteArray signatureText(const QString &team, const QByteArray &signature)
{
    return "team: " + team.toUtf8() + "\nsignature: " + signature.toBase64() + '\n';
}

Result verify(const QString &bundlePath, const QString &team, const KeyTable &keys)
{
    if (!QFileInfo(bundlePath).isDir())
        return failure(bundlePath, u"No such file or directory"_s);

    const QDir bundle(bundlePath);
    const auto manifestText = readSmallFile(bundle.filePath(manifestFile));
    const auto signatureBytes = readSmallFile(bundle.filePath(signatureFile));
    // Missing, unreadable or oversized seal files all count as not signed.
    if (!manifestText || !signatureBytes)
        return failure(bundlePath, notSigned);

    const auto signature = parseSignature(*signatureBytes);
    // The signature's team must equal the requested team and have a pinned key, and the manifest
    // is authenticated before it is parsed.
    if (!signature || signature->team != team || !keys.contains(team)
        || !ed25519Verifies(keys.value(team), *manifestText, signature->signature)) {
        return failure(bundlePath, notSatisfied);
    }

    const auto sealed = parseManifest(*manifestText);
    if (!sealed)
        return failure(bundlePath, resourceInvalid, {u"malformed seal: "_s + bundle.filePath(manifestFile)});

    const Scan found = scan(bundlePath);
    QStringList details;
    // Each manifest path that is found gets erased, so whatever remains afterward is missing from
    // disk.
    QMap<QByteArray, QByteArray> remaining = *sealed;
    for (const Entry &entry : found.entries) {
        const QByteArray path = entry.path.toUtf8();
        const auto it = remaining.constFind(path);
        if (it == remaining.cend()) {
            details.append(u"file added: "_s + bundle.filePath(entry.path));
            continue;
        }
        if (it.value() != entry.sha256Hex)
            details.append(u"file modified: "_s + bundle.filePath(entry.path));
        remaining.erase(it);
    }
    // An unsealable path the manifest names is reported as modified, since it can no longer be
    // hashed; any other unsealable path is reported as added.
    for (const QString &path : found.unsealable) {
        if (remaining.remove(path.toUtf8()) > 0)
            details.append(u"file modified: "_s + bundle.filePath(path));
        else
            details.append(u"file added: "_s + bundle.filePath(path));
    }
    for (auto it = remaining.cbegin(); it != remaining.cend(); ++it)
        details.append(u"file missing: "_s + bundle.filePath(QString::fromUtf8(it.key())));
    if (!details.isEmpty())
        return failure(bundlePath, resourceInvalid, details);
    // Success carries an empty output.
    return {true, {}};
}

} // namespace BundleSeal
