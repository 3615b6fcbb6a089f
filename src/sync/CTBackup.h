#pragma once

#include "sync/CTProfile.h"

#include <QList>

/// A Core Tunnel ".coretunnel" backup file: its profiles, in file order.
struct CTBackup
{
    QList<CTProfile> profiles;

    bool operator==(const CTBackup &) const = default;
};
