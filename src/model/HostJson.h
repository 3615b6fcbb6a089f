#pragma once

#include "model/SSHHost.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

/// The JSON form of hosts and rules shared by hosts.json, the sync file and backups:
/// every key written; absent or null keys take their defaults; wrong types and unknown enum
/// spellings fail the whole document.
namespace HostJson {

QJsonObject encode(const ForwardingRule &rule);
QJsonObject encode(const SSHHost &host);
QJsonArray encode(const QList<SSHHost> &hosts);
/// Compact JSON array of the hosts, in list order: the bytes QJsonDocument writes for
/// encode(hosts), written directly.
QByteArray encodeList(const QList<SSHHost> &hosts);

std::optional<ForwardingRule> decodeRule(const QJsonValue &value, QString *error = nullptr);
std::optional<SSHHost> decodeHost(const QJsonValue &value, QString *error = nullptr);
std::optional<QList<SSHHost>> decodeList(const QJsonValue &value, QString *error = nullptr);
/// Parses and decodes a JSON array of hosts; nothing on any error. The same verdict and hosts
/// as decoding Qt's parse of the bytes, at a native parser's speed.
std::optional<QList<SSHHost>> decodeList(const QByteArray &json, QString *error = nullptr);

/// Appends `text` as a JSON string, quoted, with exactly the escapes QJsonDocument writes.
void appendString(QByteArray &out, const QString &text);

/// Older files kept PAC patterns comma-separated on one line; this gives the one-per-line form.
QString migratePacPatterns(const QString &text);

} // namespace HostJson
