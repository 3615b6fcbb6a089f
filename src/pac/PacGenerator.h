#pragma once

#include "model/SSHHost.h"

#include <QList>
#include <QString>
#include <QStringList>

/// Turns the host list and the proxy exceptions into the text of a Proxy Auto-Config file.
/// Pure: reads only its arguments.
namespace PacGenerator {

/// One routing line of the PAC: hosts matching `pattern` go through the SOCKS5 proxy on `port`.
struct Route
{
    QString pattern;  // shell-expression host pattern, verbatim as typed in the rule
    qint64 port = 0;  // the Dynamic rule's bind port
    QString hostName; // name of the host owning the rule; only used in the line's comment
    QString address = QStringLiteral("127.0.0.1"); // where the proxy listens (see localHost)

    bool operator==(const Route &) const = default;
};

/// The address a client connects to for a Local or Dynamic rule's port on this machine: an
/// empty, `localhost`, `*` or `0.0.0.0` bind address is 127.0.0.1; any other as written, an
/// IPv6 one in brackets ("[::1]"), since ssh listens only there.
QString localHost(const ForwardingRule &rule);
/// localHost() and the port: "127.0.0.1:15432", "[::1]:1080".
QString localAddress(const ForwardingRule &rule);

/// Served before anything has been generated.
inline constexpr QLatin1StringView fallbackPac{"function FindProxyForURL(url, host) { return \"DIRECT\"; }"};

/// The patterns of every enabled Dynamic rule with a port, most specific first (exact names,
/// then inner wildcards, then leading wildcards; more dots, then longer literal text first).
/// Equally specific patterns keep host, rule and pattern order.
QList<Route> routes(const QList<SSHHost> &hosts);

/// The complete PAC: the exceptions go DIRECT (in the given order, ahead of everything), then
/// the routes (each to "SOCKS5 <address>:<port>"), then DIRECT for the rest. Lines joined by a line feed, none after the last.
QString generate(const QList<SSHHost> &hosts, const QStringList &exceptions);

} // namespace PacGenerator
