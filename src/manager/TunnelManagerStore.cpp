// Reading and writing hosts.json.
#include "manager/TunnelManager.h"

#include "platform/FileIO.h"
#include "sync/Backup.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

std::optional<QByteArray> TunnelManager::readHostsFile() const
{
    // Regular files only, with the sync file's size cap: a pipe at this path would block the
    // start for good (before the event loop, so not even SIGTERM ends it), and a link to
    // /dev/zero would read without end.
    return FileIO::readRegularFile(m_options.hostsFile, Backup::maxFileSize);
}

void TunnelManager::loadHostsFile(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return;
    if (auto hosts = Backup::decode(*bytes)) {
        m_hosts = std::move(*hosts);
        return;
    }
    // An empty file holds nothing to lose.
    if (!bytes->isEmpty())
        keepCorruptHostsFile(*bytes);
}

// The next save, import or sync adoption would replace the user's only copy of the list with
// whatever the (now empty) list becomes, so the file is kept aside before anything can write.
void TunnelManager::keepCorruptHostsFile(const QByteArray &bytes)
{
    const QString stamp = m_options.clock().toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    const QString base = m_options.hostsFile + u".corrupt-"_s + stamp;
    QString backup = base;
    for (int n = 2; QFileInfo::exists(backup) || QFileInfo(backup).isSymLink(); ++n)
        backup = base + u'-' + QString::number(n);

    // A copy leaves hosts.json where the user looks for it; on a full disk, moving it aside
    // needs no space.
    if (FileIO::writeAtomically(backup, bytes) || QFile::rename(m_options.hostsFile, backup))
        m_corruptHostsFileBackup = backup;
    else
        m_hostsFileWritable = false;
}

bool TunnelManager::writeHostsFile(const QByteArray &bytes)
{
    if (!m_hostsFileWritable || !FileIO::writeAtomically(m_options.hostsFile, bytes))
        return false;
    // Every caller writes the current list.
    m_hostsBytes = bytes;
    m_hostsAsWritten = m_hosts;
    keepPac();
    return true;
}
