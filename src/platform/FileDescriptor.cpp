/*
 * Writes a whole buffer to a raw POSIX descriptor.
 */
#include "platform/FileDescriptor.h"

#include <cerrno>

#include <unistd.h>

namespace FileDescriptor {

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write would make no progress and loop forever, so it counts as failure.
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace FileDescriptor
