#pragma once

#include <QByteArray>

/// Plain POSIX file descriptors, for the few places that write without a QIODevice (the tool
/// server's standard output, a file created private in one step).
namespace FileDescriptor {

/// Writes every byte, resuming after short writes and interrupted calls; false on any error.
bool writeAll(int fd, const QByteArray &bytes);

} // namespace FileDescriptor
