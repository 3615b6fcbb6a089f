#pragma once

#include <QList>
#include <QString>

/// Reads (host pattern, SOCKS5 port) pairs out of a foreign PAC file by pattern matching, not by
/// running it. Two shapes are understood: `shExpMatch(host, "…")` tests returning
/// "SOCKS5 127.0.0.1:PORT" (or localhost), and arrays of patterns tested in a loop over
/// `NAME.length` that returns such a proxy. Work is linear in the size of the text.
namespace PacImporter {

struct Entry
{
    QString pattern; // exactly as written between the quotes
    qint64 port = 0;

    bool operator==(const Entry &) const = default;
};

/// Array-style entries, then inline ones, repeated (port, pattern) pairs dropped (first kept).
/// Lines starting with // are ignored; block comments are not.
QList<Entry> parse(const QString &content);

/// The entries of a file; none when it cannot be read or is not UTF-8 text.
QList<Entry> parseFile(const QString &filePath);

/// What the user is told after an import: the alert's title and its informative text.
struct Report
{
    QString title;
    QString informativeText;

    bool operator==(const Report &) const = default;
};

/// `found` is what the file yielded, `added` the number of patterns merged into rules.
Report report(const QList<Entry> &found, int added);

} // namespace PacImporter
