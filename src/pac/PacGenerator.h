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

    bool operator==(const Route &) const = default;
};

/// Served before anything has been generated.
inline constexpr QLatin1StringView fallbackPac{"function FindProxyForURL(url, host) { return \"DIRECT\"; }"};

/// The patterns of every enabled Dynamic rule with a port, most specific first (exact names,
/// then inner wildcards, then leading wildcards; more dots, then longer literal text first).
/// Equally specific patterns keep host, rule and pattern order.
QList<Route> routes(const QList<SSHHost> &hosts);

/// The complete PAC: the exceptions go DIRECT (in the given order, ahead of everything), then
/// the routes, then DIRECT for the rest. Lines joined by a line feed, none after the last.
QString generate(const QList<SSHHost> &hosts, const QStringList &exceptions);

} // namespace PacGenerator
