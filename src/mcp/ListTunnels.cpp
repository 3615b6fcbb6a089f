/*
 * Builds the text of list_tunnels: a count line, then for each host a head line (name, verdict,
 * ssh endpoint, tags) followed by its rule lines. render and describe produce the lines from a
 * host and a snapshot. HostLines cuts those same lines into fixed parts once, and listTunnels
 * joins those parts with the current probe. Hosts are filtered by a lower-cased substring query
 * against searchText and, optionally, by having a local port up.
 */
#include "mcp/MCPTools.h"

#include "mcp/HostLines.h"
#include "pac/PacGenerator.h"

#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace {

const QString arrow = u" → "_s;
const QString dash = u" — "_s;

QString ruleState(const ForwardingRule &rule, const Snapshot &snapshot)
{
    // The checks run in order: disabled wins over incomplete, and only an enabled, complete,
    // non-Remote rule asks the probe about its bind port.
    if (!rule.enabled)
        return u"disabled"_s;
    if (rule.sshArguments().isEmpty())
        return u"incomplete, not passed to ssh"_s;
    if (rule.type == ForwardingType::Remote)
        return u"binds on the SSH server, not checked"_s;
    return snapshot.state(rule.bindPort);
}

QString target(const ForwardingRule &rule)
{
    return rule.targetAddress + u':' + QString::number(rule.targetPort);
}

} // namespace

namespace MCPTools {

QString endpoint(const SSHHost &host)
{
    if (host.hostname.isEmpty())
        return u"no SSH host set"_s;
    // With an alias, the alias is shown alone, without user, port or jump. Otherwise the port
    // always appears, as in "ssh deploy@bastion:22 via jump1".
    if (host.useSSHConfigAlias)
        return u"ssh "_s + host.hostname + u" (alias from ~/.ssh/config)"_s;
    QString text = u"ssh "_s;
    if (!host.username.isEmpty())
        text += host.username + u'@';
    text += host.hostname + u':' + QString::number(host.port);
    if (!host.proxyJump.isEmpty())
        text += u" via "_s + host.proxyJump;
    return text;
}

QStringList describe(const ForwardingRule &rule, const Snapshot &snapshot)
{
    const QString state = ruleState(rule, snapshot);
    switch (rule.type) {
    case ForwardingType::Local:
        return {u"  Local  "_s + PacGenerator::localAddress(rule) + arrow + target(rule) + u"  "_s + state};
    case ForwardingType::Remote: {
        const QString port = QString::number(rule.bindPort);
        const QString source = rule.bindAddress.isEmpty() ? port : rule.bindAddress + u':' + port;
        return {u"  Remote  server "_s + source + arrow + target(rule) + u" on this computer  "_s + state};
    }
    case ForwardingType::Dynamic: {
        QStringList lines{u"  SOCKS5  socks5h://"_s + PacGenerator::localAddress(rule) + u"  "_s + state};
        const QStringList patterns = rule.pacPatternList();
        if (!patterns.isEmpty())
            lines.append(QString(10, u' ') + u"PAC routes: "_s + patterns.join(u", "_s));
        return lines;
    }
    }
    // Reached only for a type value outside the three cases; such a rule gives no lines.
    return {};
}

QStringList render(const SSHHost &host, const Snapshot &snapshot)
{
    QString head = host.name + dash + snapshot.status(host) + dash + endpoint(host);
    // Tags made only of spaces and tabs add nothing; otherwise the tags are printed untrimmed.
    if (!trimSpacesAndTabs(host.tags).isEmpty())
        head += u"  [tags: "_s + host.tags + u']';
    QStringList lines{head};
    if (host.forwardingRules.isEmpty())
        lines.append(u"  (no forwarding rules)"_s);
    for (const ForwardingRule &rule : host.forwardingRules)
        lines += describe(rule, snapshot);
    return lines;
}

QString searchText(const SSHHost &host)
{
    QStringList parts{host.name, host.tags, host.hostname};
    for (const ForwardingRule &rule : host.forwardingRules)
        parts << QString::number(rule.bindPort) << rule.targetAddress << rule.pacPatterns;
    // Lower-cased once here. listTunnels lower-cases the query as well, which makes the match
    // case-insensitive.
    return parts.join(u'\n').toLower();
}

QString listTunnels(const Snapshot &snapshot, const QJsonObject &arguments)
{
    return listTunnels(snapshot, HostLines::of(snapshot.hosts, snapshot), arguments);
}

QString listTunnels(const Snapshot &snapshot, const QList<HostLines> &hosts, const QJsonObject &arguments)
{
    // Checked first, so an empty list gets neither the count line nor the app note.
    if (hosts.isEmpty())
        return u"No tunnels are configured in Ferrobay."_s;

    const QString key = arguments.value("query"_L1).toString().trimmed().toLower();
    const bool upOnly = arguments.value("upOnly"_L1).toBool(false);

    // Port state is computed for every host, including ones filtered out later, because the
    // summary counts all of them.
    QList<bool> portUp;
    portUp.reserve(hosts.size());
    for (const HostLines &host : hosts)
        portUp.append(snapshot.hasPortUp(host.localPorts));
    const auto total = hosts.size();
    const auto upCount = portUp.count(true);
    QString text = QString::number(total) + u" tunnel"_s + (total == 1 ? QString() : u"s"_s)
        + u" configured, "_s + QString::number(upCount) + u" with local ports up."_s;
    if (auto note = snapshot.appNote())
        text += u'\n' + *note;

    bool anyMatch = false;
    for (qsizetype i = 0; i < total; ++i) {
        const HostLines &host = hosts.at(i);
        if (upOnly && !portUp.at(i))
            continue;
        if (!key.isEmpty() && !host.searchText.contains(key))
            continue;
        // Reserves once, at the first match, about 128 characters per line for this and every
        // later host, estimated from this host's rule count. For example, 3 hosts left with 2
        // rules each add 3 × 128 × 3 = 1152.
        if (!anyMatch)
            text.reserve(text.size() + (total - i) * 128 * (1 + host.rules.size()));
        anyMatch = true;
        text += u"\n\n"_s;
        host.appendTo(text, snapshot);
    }
    // Example: the query "db" with upOnly gives "No tunnels match 'db' with ports up". With
    // neither filter set, every host matches, so this branch is skipped.
    if (!anyMatch) {
        QStringList qualifiers;
        if (!key.isEmpty())
            qualifiers.append(u'\'' + key + u'\'');
        if (upOnly)
            qualifiers.append(u"with ports up"_s);
        text += u"\nNo tunnels match "_s + qualifiers.join(u' ');
    }
    return text;
}

} // namespace MCPTools
