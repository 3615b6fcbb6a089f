#pragma once

#include <QString>

#include <optional>

/// One forwarding of a Core Tunnel profile, as its backup file holds it.
struct CTForwarding
{
    QString type;
    std::optional<QString> bindAddress;
    std::optional<qint64> bindPort;
    std::optional<QString> targetAddress;
    std::optional<QString> targetHost;
    std::optional<qint64> targetPort;
    std::optional<bool> enabled;

    bool operator==(const CTForwarding &) const = default;
};
