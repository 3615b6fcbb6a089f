#include "platform/FileIO.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

namespace FileIO {

std::optional<QByteArray> readRegularFile(const QString &filePath, qint64 maxSize, QString *error)
{
    const auto fail = [error](const QString &text) -> std::optional<QByteArray> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // Opened without blocking and checked on the open descriptor: a pipe put in the file's
    // place between a check by name and the open would otherwise block the open itself.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        return fail(code == ENOENT ? u"The file does not exist."_s : errnoText(code));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return fail(errnoText(errno));
    if (!S_ISREG(info.st_mode))
        return fail(u"This is not a regular file."_s);
    if (info.st_size > maxSize)
        return fail(u"The file is too large."_s);
    // The file may grow between the size check and the read.
    QByteArray bytes = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (bytes.size() > maxSize)
        return fail(u"The file is too large."_s);
    return bytes;
}

bool writeAtomically(const QString &filePath, const QByteArray &bytes, QString *error)
{
    QSaveFile file(filePath);
    const auto fail = [&](const QString &text) {
        // Without commit() the temporary file goes and the old file stays as it was.
        file.cancelWriting();
        if (error)
            *error = text;
        return false;
    };
    // A link to a device would have the device itself renamed over (as root, /dev/zero), and a
    // pipe or device in the file's place is nothing this writer was meant to replace.
    const QFileInfo existing(filePath);
    if (existing.exists() && !existing.isFile())
        return fail(u"This is not a regular file."_s);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // QSaveFile buffers small writes and flushes them inside commit(), where a failure (ENOSPC,
    // EFBIG) is not noticed and the short file replaces the good one; and it ignores a failed
    // sync. So every step is checked here, before the rename.
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
    if (!file.flush())
        return fail(file.errorString());
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (::fsync(file.handle()) != 0)
        return fail(errnoText(errno));
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace FileIO
