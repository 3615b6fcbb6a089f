#pragma once

#include <QString>
#include <QStringList>

/// One release in the About window's history.
struct ChangelogEntry
{
    QString version; // "1.17.0"
    QString date;    // "2026-09-24", shown as written
    QStringList changes;

    bool operator==(const ChangelogEntry &) const = default;
};
