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
/// Compact JSON array of the hosts, in list order.
QByteArray encodeList(const QList<SSHHost> &hosts);

std::optional<ForwardingRule> decodeRule(const QJsonValue &value, QString *error = nullptr);
std::optional<SSHHost> decodeHost(const QJsonValue &value, QString *error = nullptr);
std::optional<QList<SSHHost>> decodeList(const QJsonValue &value, QString *error = nullptr);
/// Parses and decodes a JSON array of hosts; nothing on any error.
std::optional<QList<SSHHost>> decodeList(const QByteArray &json, QString *error = nullptr);

} // namespace HostJson
