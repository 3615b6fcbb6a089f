#include "update/UpdateSteps.h"

#include "platform/InfoPlist.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace UpdateSteps {

namespace {

const QString unpackedName = u"unpacked"_s;

UpdateError unzipFailed(const QString &output)
{
    return UpdateError::badDownload(u"could not unzip ("_s + output + u")"_s);
}

QString archiveError(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : u"unknown error"_s;
}

// Where a relative path lands, '/'-separated, or nothing when it climbs out of its root.
std::optional<QString> insideRoot(const QString &relative)
{
    const QString clean = QDir::cleanPath(relative);
    if (clean == u".."_s || clean.startsWith(u"../"_s) || QDir::isAbsolutePath(clean))
        return std::nullopt;
    return clean;
}

// Checks an entry before anything of it is written; returns why it is refused.
std::optional<QString> refusal(archive_entry *entry, const QString &name)
{
    if (name.isEmpty())
        return u"an entry has no name"_s;
    if (QDir::isAbsolutePath(name))
        return u"Path is absolute: %1"_s.arg(name);
    if (name.split(u'/').contains(u".."_s))
        return u"Path contains '..': %1"_s.arg(name);
    if (archive_entry_hardlink(entry))
        return u"Hard link refused: %1"_s.arg(name);
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
        const char *target = archive_entry_symlink_utf8(entry);
        if (!target)
            target = archive_entry_symlink(entry);
        const QString text = target ? QString::fromUtf8(target) : QString();
        const QString directory = QFileInfo(name).path();
        if (text.isEmpty() || QDir::isAbsolutePath(text) || !insideRoot(directory + u'/' + text))
            return u"Symlink %1 points outside the archive"_s.arg(name);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
        return u"Unsupported entry type: %1"_s.arg(name);
    }
    return std::nullopt;
}

// Copies one entry's data, counting it into `total`; stops once `total` would pass the limit.
std::optional<UpdateError> copyData(archive *in, archive *out, qint64 *total, const UnpackLimits &limits)
{
    const void *buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = archive_read_data_block(in, &buffer, &size, &offset);
        if (r == ARCHIVE_EOF)
            return std::nullopt;
        if (r < ARCHIVE_WARN)
            return unzipFailed(archiveError(in));
        *total += qint64(size);
        if (*total > limits.maxBytes)
            return UpdateError::unpackedTooLarge(limits.maxBytes);
        if (archive_write_data_block(out, buffer, size, offset) < ARCHIVE_WARN)
            return unzipFailed(archiveError(out));
    }
}

// Expands `archivePath` into `destination` (an existing, canonical folder).
std::optional<UpdateError> extract(const QString &archivePath, const QString &destination, const UnpackLimits &limits)
{
    std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), &archive_read_free);
    std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_disk_new(), &archive_write_free);
    archive_read_support_format_zip(in.get());
    // Entry names are checked above and made absolute under `destination`, so libarchive's own
    // absolute-path refusal cannot apply; its ".." and symlink guards still do.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                  | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return unzipFailed(archiveError(in.get()));

    // A small archive can expand to fill the disk (a zip bomb) or hold millions of empty
    // entries: both are counted as they come, before the seal could say anything.
    qint64 entries = 0;
    qint64 total = 0;
    archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            return unzipFailed(archiveError(in.get()));
        if (++entries > limits.maxEntries)
            return UpdateError::tooManyEntries(limits.maxEntries);
        if (archive_entry_size_is_set(entry) && total + archive_entry_size(entry) > limits.maxBytes)
            return UpdateError::unpackedTooLarge(limits.maxBytes);
        const char *utf8 = archive_entry_pathname_utf8(entry);
        const QString name = utf8 ? QString::fromUtf8(utf8) : QFile::decodeName(archive_entry_pathname(entry));
        if (const auto why = refusal(entry, name))
            return unzipFailed(*why);
        const QByteArray target = QFile::encodeName(destination + u'/' + name);
        archive_entry_set_pathname(entry, target.constData());
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            return unzipFailed(archiveError(out.get()));
        if (archive_entry_filetype(entry) == AE_IFREG) {
            if (auto failed = copyData(in.get(), out.get(), &total, limits))
                return failed;
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            return unzipFailed(archiveError(out.get()));
    }
    if (archive_write_close(out.get()) < ARCHIVE_WARN)
        return unzipFailed(archiveError(out.get()));
    return std::nullopt;
}

// Links that each stay inside on paper can still lead out together ("b -> .", "c -> b/..");
// once everything is on disk, resolve every link for real.
std::optional<QString> linkLeadingOut(const QString &root)
{
    const QString prefix = root + u'/';
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink())
            continue;
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty() && resolved != root && !resolved.startsWith(prefix))
            return u"Symlink %1 points outside the archive"_s.arg(QDir(root).relativeFilePath(path));
    }
    return std::nullopt;
}

} // namespace

BundleSeal::KeyTable releaseKeys()
{
    // The public half of the release key; the private half never enters the repository.
    return {{teamIdentifier, QByteArray::fromBase64("SgoTHYzD7MXCUbiwIUwbjdZYynkgLAALR2MZv1kJGGo=")}};
}

std::optional<UpdateError> verifyChecksum(const QString &archivePath, const QString &expected)
{
    if (expected.isEmpty())
        return std::nullopt;
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        return UpdateError::system(file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return UpdateError::system(file.errorString());
    const QString actual = QString::fromLatin1(hash.result().toHex());
    if (actual.compare(expected, Qt::CaseInsensitive) != 0)
        return UpdateError::checksumMismatch();
    return std::nullopt;
}

std::optional<UpdateError> unpack(const QString &archivePath, QString *bundlePath, const UnpackLimits &limits)
{
    const QDir workDir = QFileInfo(archivePath).absoluteDir();
    if (!workDir.exists(unpackedName) && !workDir.mkdir(unpackedName, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return UpdateError::system(u"Could not create %1"_s.arg(workDir.filePath(unpackedName)));
    const QString unpacked = QFileInfo(workDir.filePath(unpackedName)).canonicalFilePath();
    if (unpacked.isEmpty())
        return UpdateError::system(u"Could not create %1"_s.arg(workDir.filePath(unpackedName)));

    if (auto failed = extract(archivePath, unpacked, limits))
        return failed;
    if (auto failed = linkLeadingOut(unpacked))
        return unzipFailed(*failed);

    // The listing order of a folder is whatever the file system keeps; sort, so the same
    // archive always yields the same bundle.
    QStringList names = QDir(unpacked).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        const QFileInfo candidate(unpacked + u'/' + name);
        if (candidate.suffix() == u"app"_s && candidate.isDir() && !candidate.isSymLink()) {
            *bundlePath = candidate.filePath();
            return std::nullopt;
        }
    }
    return UpdateError::badDownload(u"no .app inside the archive"_s);
}

std::optional<UpdateError> verifySignature(const QString &bundlePath, const BundleSeal::KeyTable &keys)
{
    const BundleSeal::Result result = BundleSeal::verify(bundlePath, teamIdentifier, keys);
    if (!result.satisfied)
        return UpdateError::signature(result.output.trimmed());
    return std::nullopt;
}

std::optional<UpdateError> verifyVersion(const QString &bundlePath, const QString &expected)
{
    const auto version = InfoPlist::string(bundlePath + u"/Contents/Info.plist"_s, u"CFBundleShortVersionString"_s);
    if (!version)
        return UpdateError::badDownload(u"unreadable Info.plist in the downloaded bundle"_s);
    if (*version != expected)
        return UpdateError::versionMismatch(*version, expected);
    return std::nullopt;
}

QString swapScript(qint64 pid)
{
    // Differs from a plain swap in three ways: a failed move may leave a partial copy at $2
    // (moves out of /tmp cross file systems), which must go before the old bundle comes back;
    // the working directory is removed however the script ends; the new version is started
    // detached from the script.
    static const QString head =
        u"#!/bin/sh\n"
        "# $1 = freshly unpacked bundle, $2 = installed bundle to replace, $3 = working directory to remove\n"
        "trap '/bin/rm -rf \"$3\"' EXIT\n"
        "while kill -0 "_s;
    static const QString tail =
        u" 2>/dev/null; do sleep 0.2; done\n"
        "/bin/rm -rf \"$2.old\"\n"
        "/bin/mv \"$2\" \"$2.old\" || exit 1\n"
        "if ! /bin/mv \"$1\" \"$2\"; then\n"
        "    /bin/rm -rf \"$2\"\n"
        "    /bin/mv \"$2.old\" \"$2\"\n"
        "    exit 1\n"
        "fi\n"
        "/bin/rm -rf \"$2.old\"\n"
        "/usr/bin/setsid /usr/bin/nohup \"$2/Contents/MacOS/Ferrobay\" </dev/null >/dev/null 2>&1 &"_s;
    return head + QString::number(pid) + tail;
}

RunResult run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return {-1, process.errorString()};
    process.waitForFinished(-1);
    const QByteArray bytes = process.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString output = decoder.decode(bytes);
    if (decoder.hasError())
        output.clear();
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {status, output};
}

} // namespace UpdateSteps
