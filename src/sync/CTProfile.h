#pragma once

#include "sync/CTForwarding.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

/// One connection profile of a Core Tunnel backup.
struct CTProfile
{
    QString name;
    QString address;
    std::optional<qint64> port;
    std::optional<QString> user;
    std::optional<bool> autoConnect;
    std::optional<QList<CTForwarding>> forwardings;
    std::optional<QMap<QString, QString>> options; // ssh option name to value
    std::optional<QString> identityFile;

    bool operator==(const CTProfile &) const = default;
};
