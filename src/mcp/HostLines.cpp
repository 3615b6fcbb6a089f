/*
 * Prepares, per host, the list_tunnels text that does not depend on the port probe. It renders the
 * host with an empty snapshot and cuts out the places where probe results go. appendTo later
 * splices the current status and rule states back in, so a call only computes the parts that
 * depend on the probe.
 */
#include "mcp/HostLines.h"

#include "mcp/MCPTools.h"

using namespace Qt::StringLiterals;

// Everything is cut out of what MCPTools::render() and describe() write for the host without a
// probe, so the lines stay exactly theirs.
HostLines HostLines::of(const SSHHost &host, const Snapshot &snapshot)
{
    HostLines lines;
    const Snapshot unprobed;
    // Unlike `unprobed`, this one has a listener map, though an empty one. A rule whose line
    // differs between the two depends on the probe.
    Snapshot nothingListening;
    nothingListening.listeners = ListenerMap();

    const QString head = MCPTools::render(host, unprobed).first();
    const QString status = unprobed.status(host);
    // The search starts after the name, so a name that happens to contain the status text is not
    // cut there; the status sits between the head line's two dashes.
    const qsizetype at = head.indexOf(status, host.name.size());
    lines.headFront = head.left(at);
    lines.headTail = head.mid(at + status.size());
    lines.localPorts = snapshot.localPorts(host);
    lines.searchText = MCPTools::searchText(host);
    // A host without rules keeps render's placeholder line as a fixed rule that is never probed.
    if (host.forwardingRules.isEmpty())
        lines.rules.append(Rule{MCPTools::render(host, unprobed).at(1), false, 0, QString()});

    // A rule whose state comes from the probe reads differently with and without one.
    const QString unknown = unprobed.state(0);
    for (const ForwardingRule &rule : host.forwardingRules) {
        const QStringList described = MCPTools::describe(rule, unprobed);
        Rule entry;
        // Example: a disabled rule reads "disabled" either way, so probed is false and `before`
        // keeps the whole line. An enabled Local rule differs, so its trailing state text is
        // chopped off, since the state comes last on describe's first line.
        entry.probed = described.first() != MCPTools::describe(rule, nothingListening).first();
        entry.port = rule.bindPort;
        entry.before = entry.probed ? described.first().chopped(unknown.size()) : described.first();
        for (qsizetype i = 1; i < described.size(); ++i)
            entry.after += u'\n' + described.at(i);
        lines.rules.append(entry);
    }
    return lines;
}

QList<HostLines> HostLines::of(const QList<SSHHost> &hosts, const Snapshot &snapshot)
{
    QList<HostLines> all;
    all.reserve(hosts.size());
    for (const SSHHost &host : hosts)
        all.append(of(host, snapshot));
    return all;
}

void HostLines::appendTo(QString &text, const Snapshot &snapshot) const
{
    text += headFront;
    // Fills the gap cut out of the head line with a verdict computed from the saved local ports.
    text += snapshot.status(localPorts);
    text += headTail;
    for (const Rule &rule : rules) {
        text += u'\n';
        text += rule.before;
        if (rule.probed)
            text += snapshot.state(rule.port);
        text += rule.after;
    }
}
