/*
 * Converts SSH hosts and their forwarding rules to and from JSON objects, one key per field. The
 * decode functions read each field through JsonFields and check ok() once afterwards. The first
 * bad rule, host or field aborts the whole result, and the reason goes into error when a pointer
 * is given. decodeRule also converts comma-separated PAC patterns to one per line.
 */
#include "model/HostJson.h"

#include "model/JsonFields.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// error may be null; the message is then dropped.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

namespace HostJson {

using namespace Qt::StringLiterals;

// Older files kept PAC patterns comma-separated on one line.
QString migratePacPatterns(const QString &text)
{
    // Only text with a comma and no newline is converted, so converted text passes unchanged.
    // "a.com, *.b.org,," becomes "a.com\n*.b.org"; empty pieces are dropped.
    if (!text.contains(u',') || text.contains(u'\n'))
        return text;
    QStringList pieces;
    for (const QString &piece : text.split(u',')) {
        const QString trimmed = trimSpacesAndTabs(piece);
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    return pieces.join(u'\n');
}

// Keys must match those decodeRule reads.
QJsonObject encode(const ForwardingRule &rule)
{
    return QJsonObject{
        {"id"_L1, uuidText(rule.id)},
        {"type"_L1, forwardingTypeText(rule.type)},
        {"bindAddress"_L1, rule.bindAddress},
        {"bindPort"_L1, rule.bindPort},
        {"targetAddress"_L1, rule.targetAddress},
        {"targetPort"_L1, rule.targetPort},
        {"enabled"_L1, rule.enabled},
        {"pacPatterns"_L1, rule.pacPatterns},
    };
}

QJsonObject encode(const SSHHost &host)
{
    QJsonArray rules;
    for (const ForwardingRule &rule : host.forwardingRules)
        rules.append(encode(rule));
    return QJsonObject{
        {"id"_L1, uuidText(host.id)},
        {"name"_L1, host.name},
        {"tags"_L1, host.tags},
        {"hostname"_L1, host.hostname},
        {"port"_L1, host.port},
        {"username"_L1, host.username},
        {"forwardingRules"_L1, rules},
        {"noSessionRequest"_L1, host.noSessionRequest},
        {"connectOnStartup"_L1, host.connectOnStartup},
        {"useSSHConfigAlias"_L1, host.useSSHConfigAlias},
        {"proxyJump"_L1, host.proxyJump},
        {"authMethod"_L1, authMethodText(host.authMethod)},
        {"identityFile"_L1, host.identityFile},
        {"serverAliveInterval"_L1, host.serverAliveInterval},
        {"serverAliveCountMax"_L1, host.serverAliveCountMax},
        {"compression"_L1, host.compression},
        {"connectTimeout"_L1, host.connectTimeout},
        {"strictHostKeyChecking"_L1, host.strictHostKeyChecking},
        {"customOptions"_L1, host.customOptions},
    };
}

QJsonArray encode(const QList<SSHHost> &hosts)
{
    QJsonArray array;
    for (const SSHHost &host : hosts)
        array.append(encode(host));
    return array;
}

std::optional<ForwardingRule> decodeRule(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        setError(error, u"a forwarding rule is not an object"_s);
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    JsonFields reader(object);
    ForwardingRule rule;
    reader.read("id"_L1, rule.id);
    reader.read("type"_L1, rule.type, &forwardingTypeFromText);
    reader.read("bindAddress"_L1, rule.bindAddress);
    reader.read("bindPort"_L1, rule.bindPort);
    reader.read("targetAddress"_L1, rule.targetAddress);
    reader.read("targetPort"_L1, rule.targetPort);
    reader.read("enabled"_L1, rule.enabled);
    reader.read("pacPatterns"_L1, rule.pacPatterns);
    if (!reader.ok()) {
        setError(error, reader.error());
        return std::nullopt;
    }
    // Runs only after a successful read, so rules from older files come out one pattern per line.
    rule.pacPatterns = migratePacPatterns(rule.pacPatterns);
    return rule;
}

std::optional<SSHHost> decodeHost(const QJsonValue &value, QString *error)
{
    if (!value.isObject()) {
        setError(error, u"a host is not an object"_s);
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    JsonFields reader(object);
    SSHHost host;
    reader.read("id"_L1, host.id);
    reader.read("name"_L1, host.name);
    reader.read("tags"_L1, host.tags);
    reader.read("hostname"_L1, host.hostname);
    reader.read("port"_L1, host.port);
    reader.read("username"_L1, host.username);
    // When array() yields nothing the host keeps no rules. One rule that fails to decode fails the
    // host, leaving the rule's message in error.
    if (const auto rules = reader.array("forwardingRules"_L1)) {
        for (const QJsonValue &ruleValue : *rules) {
            auto rule = decodeRule(ruleValue, error);
            if (!rule)
                return std::nullopt;
            host.forwardingRules.append(*rule);
        }
    }
    reader.read("noSessionRequest"_L1, host.noSessionRequest);
    reader.read("connectOnStartup"_L1, host.connectOnStartup);
    reader.read("useSSHConfigAlias"_L1, host.useSSHConfigAlias);
    reader.read("proxyJump"_L1, host.proxyJump);
    reader.read("authMethod"_L1, host.authMethod, &authMethodFromText);
    reader.read("identityFile"_L1, host.identityFile);
    reader.read("serverAliveInterval"_L1, host.serverAliveInterval);
    reader.read("serverAliveCountMax"_L1, host.serverAliveCountMax);
    reader.read("compression"_L1, host.compression);
    reader.read("connectTimeout"_L1, host.connectTimeout);
    reader.read("strictHostKeyChecking"_L1, host.strictHostKeyChecking);
    reader.read("customOptions"_L1, host.customOptions);
    // Rule failures returned earlier; this covers the host's own fields.
    if (!reader.ok()) {
        setError(error, reader.error());
        return std::nullopt;
    }
    return host;
}

std::optional<QList<SSHHost>> decodeList(const QJsonValue &value, QString *error)
{
    if (!value.isArray()) {
        setError(error, u"the host list is not a JSON array"_s);
        return std::nullopt;
    }
    QList<SSHHost> hosts;
    const QJsonArray array = value.toArray();
    hosts.reserve(array.size());
    for (const QJsonValue &hostValue : array) {
        // One bad host discards the whole list, including hosts already decoded.
        auto host = decodeHost(hostValue, error);
        if (!host)
            return std::nullopt;
        hosts.append(*host);
    }
    return hosts;
}

} // namespace HostJson
