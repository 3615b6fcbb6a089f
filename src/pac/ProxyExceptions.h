#pragma once

#include <QString>
#include <QStringList>

/// The proxy exception list: host patterns that always go DIRECT, kept as one text with one
/// pattern per line. Pure functions, callable from any thread.
namespace ProxyExceptions {

/// The entries of the text: split at any line break, spaces and tabs trimmed, empty lines
/// dropped; order and duplicates kept.
QStringList parseExceptions(const QString &text);

/// A typed host, pattern or URL reduced to a lower-case host pattern: no scheme, user, port,
/// path, query or fragment. Empty when nothing usable remains.
QString normalizeExceptionPattern(const QString &input);

/// Every entry normalised, empty and repeated ones dropped (first wins), joined by line feeds.
QString normalizeExceptions(const QString &text);

/// The patterns that PAC text sends DIRECT with `shExpMatch(host, "…")) return "DIRECT"`, each
/// once, in order of first appearance; lines commented out with // are skipped.
QStringList directPatterns(const QString &pacText);

} // namespace ProxyExceptions
