/*
 * Answers find_route: it reads the `target` argument into a host and an optional port, lists the
 * Local forwards whose destination is that host, then follows the PAC's order to say what a
 * browser would do with it. Forwards are split into those on the requested port (any port when
 * none is given) and those on other ports. Proxy exceptions are tried before the routes, and the
 * first glob that matches ends the answer. Only when nothing in the PAC matches and no exact-port
 * forward exists does it add the SOCKS5 proxies that are up and a hint.
 */
#include "mcp/MCPTools.h"

#include "mcp/Target.h"
#include "mcp/ToolError.h"
#include "pac/PacGenerator.h"

#include <QJsonValue>

#include <fnmatch.h>

using namespace Qt::StringLiterals;

namespace {

bool isLoopback(const QString &address)
{
    return address == "localhost"_L1 || address == "127.0.0.1"_L1 || address == "::1"_L1;
}

// A Local forward reaches the target when it points at it, or at the loopback of an SSH
// server that is the target.
bool reaches(const SSHHost &host, const ForwardingRule &rule, const Target &target)
{
    // Only Local rules with both ports positive count, so a rule with port 0 is never shown,
    // whatever its address.
    if (rule.type != ForwardingType::Local || rule.bindPort < 1 || rule.targetPort < 1)
        return false;
    const QString address = rule.targetAddress.toLower();
    return address == target.host || (isLoopback(address) && host.hostname.toLower() == target.host);
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

} // namespace

namespace MCPTools {

bool globMatches(const QString &pattern, const QString &host)
{
    // fnmatch with flags 0: * also crosses slashes and dots, backslash escapes apply, and case
    // matters. Any nonzero result, whether no match or an error, counts as no match.
    return ::fnmatch(pattern.toUtf8().constData(), host.toUtf8().constData(), 0) == 0;
}

QString findRoute(const Snapshot &snapshot, const QJsonObject &arguments)
{
    // Computes the PAC routes from the snapshot's hosts on every call; the overload below takes
    // them already computed.
    return findRoute(snapshot, PacGenerator::routes(snapshot.hosts), arguments);
}

QString findRoute(const Snapshot &snapshot, const QList<PacGenerator::Route> &routes,
                  const QJsonObject &arguments)
{
    // A missing or non-string `target` reads as empty and is refused below, as is one made only of
    // whitespace.
    const QString text = arguments.value("target"_L1).toString().trimmed();
    if (text.isEmpty())
        throw ToolError{u"`target` is required: a hostname, IP, host:port or URL."_s};
    const auto parsed = Target::parse(text);
    if (!parsed)
        throw ToolError{u"Couldn't read a hostname from '"_s + text
                        + u"'. Pass a hostname, IP, host:port or URL."_s};
    const Target &target = *parsed;

    // Example: db.internal:5432 gives "Target: db.internal:5432"; without a port only the host is
    // shown.
    QStringList lines{u"Target: "_s + target.host
                      + (target.port ? u':' + QString::number(*target.port) : QString())};
    if (auto note = snapshot.appNote())
        lines.append(*note);

    QStringList exact;
    QStringList otherPorts;
    for (const SSHHost &host : snapshot.hosts) {
        for (const ForwardingRule &rule : host.forwardingRules) {
            if (!reaches(host, rule, target))
                continue;
            // A disabled rule says so instead of asking the probe about its port.
            const QString state = rule.enabled ? snapshot.state(rule.bindPort) : u"disabled"_s;
            // With no port asked for, every reaching forward counts as exact. With :5432 asked
            // for, a forward to :22 on the same host goes to otherPorts.
            const QString line = u"  "_s + PacGenerator::localAddress(rule) + u" → "_s + rule.targetAddress + u':'
                + QString::number(rule.targetPort) + u" — tunnel "_s + quoted(host.name) + u", "_s
                + state;
            (!target.port || rule.targetPort == *target.port ? exact : otherPorts).append(line);
        }
    }
    if (!exact.isEmpty()) {
        lines.append(u"Local forwards to it (connect to the local address instead):"_s);
        lines += exact;
    }
    if (!otherPorts.isEmpty()) {
        lines.append(u"Local forwards to other ports on that host:"_s);
        lines += otherPorts;
    }

    // The PAC's own order: exceptions first, then the routes as the generator sorts them.
    for (const QString &exception : snapshot.exceptions) {
        // The first matching exception ends the answer. No route is consulted, and no proxy hints
        // are added, even when no forward reached the target.
        if (globMatches(exception, target.host)) {
            lines.append(u"PAC: DIRECT — matches proxy exception "_s + quoted(exception)
                         + u", so the PAC keeps it off the tunnels."_s);
            return lines.join(u'\n');
        }
    }
    // Only the first matching route is reported, with the live state of its local port; later
    // routes that also match are not mentioned.
    for (const PacGenerator::Route &route : routes) {
        if (globMatches(route.pattern, target.host)) {
            lines.append(u"PAC: SOCKS5 proxy socks5h://"_s + route.address + u':' + QString::number(route.port)
                         + u" — pattern "_s + quoted(route.pattern) + u" of tunnel "_s
                         + quoted(route.hostName) + u", "_s + snapshot.state(route.port));
            return lines.join(u'\n');
        }
    }
    lines.append(u"PAC: DIRECT — no tunnel's PAC patterns match it."_s);

    // Proxies are suggested only when no forward matches the asked port. Each must be Dynamic,
    // must yield ssh arguments, and must pass snapshot.isSshListening on its bind port.
    if (exact.isEmpty()) {
        QStringList upProxies;
        for (const SSHHost &host : snapshot.hosts) {
            for (const ForwardingRule &rule : host.forwardingRules) {
                if (rule.type == ForwardingType::Dynamic && !rule.sshArguments().isEmpty()
                    && snapshot.isSshListening(rule.bindPort))
                    upProxies.append(QString::number(rule.bindPort) + u" ("_s + host.name + u')');
            }
        }
        if (!upProxies.isEmpty())
            lines.append(u"SOCKS5 proxies that are up, if it's only reachable from a remote network: "_s
                         + upProxies.join(u", "_s));
        lines.append(u"To search tunnels by name instead, use list_tunnels with a query."_s);
    }
    return lines.join(u'\n');
}

} // namespace MCPTools
