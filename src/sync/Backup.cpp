#include "sync/Backup.h"

#include "model/HostJson.h"
#include "platform/FileIO.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace Backup {

QByteArray encode(const QList<SSHHost> &hosts)
{
    return HostJson::encodeList(hosts);
}

std::optional<QList<SSHHost>> decode(const QByteArray &json)
{
    auto hosts = HostJson::decodeList(json);
    if (hosts)
        giveUniqueIds(*hosts);
    return hosts;
}

void giveUniqueIds(QList<SSHHost> &hosts)
{
    QSet<QUuid> taken;
    taken.reserve(hosts.size());
    for (SSHHost &host : hosts) {
        if (!taken.contains(host.id)) {
            taken.insert(host.id);
            continue;
        }
        // Derived from the taken id rather than random, so every machine reading the same
        // list, and every start reading the same hosts.json, gives the host the same new id
        // (and with it the same keyring entry).
        const QUuid shared = host.id;
        for (int n = 1; taken.contains(host.id); ++n)
            host.id = QUuid::createUuidV5(shared, QString::number(n));
        taken.insert(host.id);
    }
}

std::optional<QByteArray> readBytes(const QString &filePath, QString *error)
{
    return FileIO::readRegularFile(filePath, maxFileSize, error);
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
    return FileIO::writeAtomically(filePath, encoded);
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
