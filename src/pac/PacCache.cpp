/*
 * Keeps a generated PAC on disk after a one-line text header and the exact inputs it was made
 * from. encode() joins a header (magic prefix, build id and three decimal byte counts) to the
 * hosts bytes, the exceptions and the PAC. write() stores that atomically after creating the
 * directory. read() parses the header with field() and size(), and requires the build id and both
 * inputs to match byte for byte before returning the remaining bytes as the PAC. Any mismatch or
 * malformed header gives nullopt.
 */
#include "pac/PacCache.h"

#include "platform/BuildId.h"
#include "platform/FileIO.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <string_view>

// The file: one header line, then the three inputs and the PAC, back to back.
//   Ferrobay PAC 1 <build id> <hosts.json bytes> <exception bytes> <PAC bytes>\n
//   <hosts.json><exceptions as UTF-8><PAC as UTF-8>

namespace {

constexpr std::string_view magic = "Ferrobay PAC 1 ";
// hosts.json and the sync file are capped at 32 MiB; the PAC is generated from such a list.
constexpr qint64 maxFileSize = qint64(256) << 20;

// The build id must hold no space, or read() would split it at the first one and never match.
QByteArray header(const QByteArray &build, qsizetype hosts, qsizetype exceptions, qsizetype pac)
{
    return QByteArray(magic.data(), qsizetype(magic.size())) + build + ' ' + QByteArray::number(hosts) + ' '
        + QByteArray::number(exceptions) + ' ' + QByteArray::number(pac) + '\n';
}

// The next space- or newline-ended field of the header.
std::string_view field(std::string_view &rest, char end)
{
    // With no `end` left, returns an empty view and leaves `rest` as it was; size() rejects that
    // empty field.
    const size_t at = rest.find(end);
    if (at == std::string_view::npos)
        return {};
    const std::string_view value = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    return value;
}

std::optional<qsizetype> size(std::string_view text)
{
    qsizetype value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, trailing characters ("12x"), negatives and anything above 256 MiB (256
    // << 20). Three values that pass cannot overflow the sum checked in read().
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value < 0
        || value > maxFileSize)
        return std::nullopt;
    return value;
}

} // namespace

namespace PacCache {

QByteArray encode(const QByteArray &hostsJson, const QString &exceptions, const QString &pac)
{
    const QByteArray build = BuildId::ofThisLibrary();
    // Without a build id no file is produced: write() sees the empty result and fails.
    if (build.isEmpty())
        return {};
    const QByteArray exceptionBytes = exceptions.toUtf8();
    const QByteArray pacBytes = pac.toUtf8();
    return header(build, hostsJson.size(), exceptionBytes.size(), pacBytes.size()) + hostsJson + exceptionBytes
        + pacBytes;
}

bool write(const QString &filePath, const QByteArray &hostsJson, const QString &exceptions, const QString &pac)
{
    const QByteArray bytes = encode(hostsJson, exceptions, pac);
    return !bytes.isEmpty() && QDir().mkpath(QFileInfo(filePath).absolutePath())
        && FileIO::writeAtomically(filePath, bytes);
}

std::optional<QString> read(const QString &filePath, const QByteArray &hostsJson, const QString &exceptions)
{
    const QByteArray build = BuildId::ofThisLibrary();
    if (build.isEmpty())
        return std::nullopt;
    const auto bytes = FileIO::readRegularFile(filePath, maxFileSize);
    if (!bytes)
        return std::nullopt;
    std::string_view rest(bytes->constData(), size_t(bytes->size()));
    if (!rest.starts_with(magic))
        return std::nullopt;
    rest.remove_prefix(magic.size());
    if (field(rest, ' ') != std::string_view(build.constData(), size_t(build.size())))
        return std::nullopt;
    const auto hostsSize = size(field(rest, ' '));
    const auto exceptionsSize = size(field(rest, ' '));
    const auto pacSize = size(field(rest, '\n'));
    // The body after the newline must be exactly the three sizes together. For sizes 10, 0 and 5
    // that is 15 bytes, so truncated or padded files are refused.
    if (!hostsSize || !exceptionsSize || !pacSize
        || rest.size() != size_t(*hostsSize) + size_t(*exceptionsSize) + size_t(*pacSize))
        return std::nullopt;
    // Raw bytes are compared, so this works before hosts.json is ever decoded.
    if (rest.substr(0, size_t(*hostsSize)) != std::string_view(hostsJson.constData(), size_t(hostsJson.size())))
        return std::nullopt;
    rest.remove_prefix(size_t(*hostsSize));
    const QByteArray exceptionBytes = exceptions.toUtf8();
    if (rest.substr(0, size_t(*exceptionsSize))
        != std::string_view(exceptionBytes.constData(), size_t(exceptionBytes.size())))
        return std::nullopt;
    rest.remove_prefix(size_t(*exceptionsSize));
    return QString::fromUtf8(rest.data(), qsizetype(rest.size()));
}

} // namespace PacCache
