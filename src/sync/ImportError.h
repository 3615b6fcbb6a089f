#pragma once

#include <QString>

/// Why a Core Tunnel backup could not be imported.
struct ImportError
{
    enum Kind {
        InvalidFile,    // not a Core Tunnel backup
        UnreadableFile, // the file itself could not be read; `detail` says why
    };

    Kind kind = InvalidFile;
    QString detail;

    static ImportError invalidFile() { return {InvalidFile, {}}; }
    static ImportError unreadableFile(const QString &reason) { return {UnreadableFile, reason}; }

    /// The text shown to the user.
    QString description() const;

    bool operator==(const ImportError &) const = default;
};
