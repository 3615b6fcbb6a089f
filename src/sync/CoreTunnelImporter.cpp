/*
 * Reads a Core Tunnel backup into SSHHost records in two stages. decode() parses the JSON into
 * CTBackup, CTProfile and CTForwarding values and fails as a whole on any malformed profile or
 * forwarding. convert() and convertRule() then map each profile to a host with fixed defaults.
 * importHosts() chains reading through Backup::readBytes, decoding and converting, and reports
 * which stage failed through ImportError.
 */
#include "sync/CoreTunnelImporter.h"

#include "model/JsonFields.h"
#include "sync/Backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

std::optional<CTForwarding> decodeForwarding(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // Every read below goes through fields, and its result is judged once by fields.ok() at the
    // end.
    JsonFields fields(object);
    CTForwarding forwarding;
    forwarding.type = fields.requiredString("type"_L1);
    forwarding.bindAddress = fields.string("bindAddress"_L1);
    forwarding.bindPort = fields.integer("bindPort"_L1);
    forwarding.targetAddress = fields.string("targetAddress"_L1);
    forwarding.targetHost = fields.string("targetHost"_L1);
    forwarding.targetPort = fields.integer("targetPort"_L1);
    forwarding.enabled = fields.boolean("enabled"_L1);
    if (!fields.ok())
        return std::nullopt;
    return forwarding;
}

std::optional<CTProfile> decodeProfile(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    JsonFields fields(object);
    CTProfile profile;
    profile.name = fields.requiredString("name"_L1);
    profile.address = fields.requiredString("address"_L1);
    profile.port = fields.integer("port"_L1);
    profile.user = fields.string("user"_L1);
    profile.autoConnect = fields.boolean("autoConnect"_L1);
    // One undecodable forwarding rejects the whole profile, and with it the whole backup in
    // decode().
    if (const auto forwardings = fields.array("forwardings"_L1)) {
        profile.forwardings.emplace();
        for (const QJsonValue &entry : *forwardings) {
            const auto forwarding = decodeForwarding(entry);
            if (!forwarding)
                return std::nullopt;
            profile.forwardings->append(*forwarding);
        }
    }
    profile.options = fields.stringMap("options"_L1);
    profile.identityFile = fields.string("identityFile"_L1);
    if (!fields.ok())
        return std::nullopt;
    return profile;
}

// A whole decimal number with an optional sign, as the option values are written.
std::optional<qint64> decimalInteger(const QString &text)
{
    // Examples: "+42" gives 42 and "-7" gives -7, a lone "+" or "" gives nothing, and "4x" fails
    // the digit scan.
    qsizetype digitsFrom = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (text.size() == digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // toLongLong does not take a leading '+'.
    const qint64 value = (text.startsWith(u'+') ? text.mid(1) : text).toLongLong(&ok, 10);
    // The digit scan passes any length, so a value beyond qint64, such as twenty nines, is refused
    // here.
    if (!ok)
        return std::nullopt;
    return value;
}

qint64 integerOption(const QMap<QString, QString> &options, const QString &name, qint64 fallback)
{
    // A missing option reads as an empty string, which decimalInteger rejects, so the fallback
    // applies; "15s" also falls back.
    return decimalInteger(options.value(name)).value_or(fallback);
}

// "local", "LOCAL" and "Local" all name Local; anything unknown is taken as a SOCKS proxy.
ForwardingType forwardingType(const QString &text)
{
    // E.g. "rEMOTE" becomes "Remote"; text the lookup rejects becomes Dynamic.
    const QString capitalised = text.left(1).toUpper() + text.mid(1).toLower();
    return forwardingTypeFromText(capitalised).value_or(ForwardingType::Dynamic);
}

// "devbox" names an entry of the user's ssh configuration; "10.0.0.1", "db.example" and
// "::1" are real addresses.
bool isRealAddress(const QString &address)
{
    // An empty address has nothing to look up in ~/.ssh/config; it is kept as a plain host
    // with its port and user, for the user to complete.
    if (address.isEmpty())
        return true;
    // at(0) is safe because the empty case returned above. "devbox" has no dot or colon and starts
    // with a letter, so it is an alias; "1box" counts as real.
    return address.contains(u'.') || address.contains(u':') || address.at(0).isDigit();
}

} // namespace

namespace CoreTunnelImporter {

std::optional<CTBackup> decode(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The top level must be an object whose profiles member is an array; an empty array gives a
    // backup with no profiles.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue profiles = document.object().value("profiles"_L1);
    if (!profiles.isArray())
        return std::nullopt;
    CTBackup backup;
    for (const QJsonValue &entry : profiles.toArray()) {
        const auto profile = decodeProfile(entry);
        // One bad profile rejects the whole file, never a partial list.
        if (!profile)
            return std::nullopt;
        backup.profiles.append(*profile);
    }
    return backup;
}

SSHHost convert(const CTProfile &profile)
{
    SSHHost host;
    // Every field the import controls is set here to a fixed value before the profile is applied.
    host.tags.clear();
    host.port = 22;
    host.username.clear();
    host.proxyJump.clear();
    host.authMethod = AuthMethod::Key;
    host.identityFile.clear();
    host.serverAliveInterval = 60;
    host.serverAliveCountMax = 3;
    host.compression = false;
    host.connectTimeout = 30;
    host.strictHostKeyChecking = false;
    host.customOptions.clear();

    host.name = profile.name;
    host.hostname = profile.address;
    if (isRealAddress(profile.address)) {
        host.useSSHConfigAlias = false;
        host.port = profile.port.value_or(22);
        host.username = profile.user.value_or(QString());
    } else {
        host.useSSHConfigAlias = true;
    }
    host.noSessionRequest = true;
    host.connectOnStartup = profile.autoConnect.value_or(false);

    // An empty identity file is treated as absent.
    if (profile.identityFile && !profile.identityFile->isEmpty()) {
        host.authMethod = AuthMethod::Key;
        host.identityFile = *profile.identityFile;
    }
    if (profile.options) {
        // E.g. a ServerAliveInterval of "15" gives 15, while a missing or non-numeric value keeps
        // 60.
        host.serverAliveInterval = integerOption(*profile.options, u"ServerAliveInterval"_s, 60);
        host.serverAliveCountMax = integerOption(*profile.options, u"ServerAliveCountMax"_s, 3);
    }
    if (profile.forwardings) {
        for (const CTForwarding &forwarding : *profile.forwardings)
            host.forwardingRules.append(convertRule(forwarding));
    }
    return host;
}

ForwardingRule convertRule(const CTForwarding &forwarding)
{
    ForwardingRule rule;
    rule.type = forwardingType(forwarding.type);
    rule.bindAddress = forwarding.bindAddress.value_or(QString());
    // Missing ports become 0, and a missing enabled flag means enabled.
    rule.bindPort = forwarding.bindPort.value_or(0);
    // targetAddress wins over targetHost; with neither, the target is empty.
    rule.targetAddress = forwarding.targetAddress.value_or(forwarding.targetHost.value_or(QString()));
    rule.targetPort = forwarding.targetPort.value_or(0);
    rule.enabled = forwarding.enabled.value_or(true);
    rule.pacPatterns.clear();
    return rule;
}

std::optional<QList<SSHHost>> importHosts(const QString &filePath, ImportError *error)
{
    QString readError;
    const auto bytes = Backup::readBytes(filePath, &readError);
    if (!bytes) {
        // error may be null; the caller then learns only that nothing came back.
        if (error)
            *error = ImportError::unreadableFile(readError);
        return std::nullopt;
    }
    const auto backup = decode(*bytes);
    if (!backup) {
        if (error)
            *error = ImportError::invalidFile();
        return std::nullopt;
    }
    QList<SSHHost> hosts;
    hosts.reserve(backup->profiles.size());
    // Profiles convert one to one and in file order.
    for (const CTProfile &profile : backup->profiles)
        hosts.append(convert(profile));
    return hosts;
}

} // namespace CoreTunnelImporter
