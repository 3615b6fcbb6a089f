#pragma once

#include <QString>
#include <QUuid>

/// The outcome of an import as the user is told it; every result is a new one (fresh id),
/// so two imports with equal counts still each get their alert.
struct ImportResult
{
    QUuid id = QUuid::createUuid();
    int imported = 0;
    int skipped = 0;

    /// "Imported 3 tunnels. Skipped 1 duplicate."
    QString message() const;

    bool operator==(const ImportResult &) const = default;
};
