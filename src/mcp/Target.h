#pragma once

#include <QString>

#include <optional>

/// The destination an assistant asks about: a host name or address and, when known, a port.
struct Target
{
    QString host; // lower-case, never empty; an IPv6 address keeps its brackets
    std::optional<qint64> port;

    /// Reads a hostname, IP, host:port or URL; IPv6 addresses only in brackets. http and https
    /// URLs without a port get 80 and 443. Nothing when no host can be read.
    static std::optional<Target> parse(const QString &text);

    bool operator==(const Target &) const = default;
};
