#include "sync/Backup.h"

#include "model/HostJson.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

using namespace Qt::StringLiterals;

namespace Backup {

QByteArray encode(const QList<SSHHost> &hosts)
{
    return HostJson::encodeList(hosts);
}

std::optional<QList<SSHHost>> decode(const QByteArray &json)
{
    return HostJson::decodeList(json);
}

std::optional<QByteArray> readBytes(const QString &filePath, QString *error)
{
    const auto fail = [error](const QString &text) -> std::optional<QByteArray> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const QFileInfo info(filePath);
    if (!info.exists())
        return fail(u"The file does not exist."_s);
    if (!info.isFile())
        return fail(u"This is not a regular file."_s);
    if (info.size() > maxFileSize)
        return fail(u"The file is too large."_s);
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // The file may grow between the size check and the read.
    QByteArray bytes = file.read(maxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (bytes.size() > maxFileSize)
        return fail(u"The file is too large."_s);
    return bytes;
}

std::optional<QList<SSHHost>> read(const QString &filePath)
{
    const auto bytes = readBytes(filePath);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

bool write(const QString &filePath, const QList<SSHHost> &hosts)
{
    return writeBytes(filePath, encode(hosts));
}

bool writeBytes(const QString &filePath, const QByteArray &encoded)
{
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(encoded);
    return file.commit();
}

QList<SSHHost> hostsToImport(const QList<SSHHost> &current, const QList<SSHHost> &incoming)
{
    QSet<QString> takenNames;
    QSet<QUuid> takenIds;
    for (const SSHHost &host : current) {
        takenNames.insert(host.name);
        takenIds.insert(host.id);
    }
    QList<SSHHost> kept;
    for (const SSHHost &host : incoming) {
        if (takenNames.contains(host.name))
            continue;
        kept.append(host);
        // Every run-time table, the keyring and the tools find a host by its id: two hosts
        // sharing one would share a process, a status and a password.
        if (takenIds.contains(host.id))
            kept.last().id = QUuid::createUuid();
        takenIds.insert(kept.last().id);
    }
    return kept;
}

} // namespace Backup
