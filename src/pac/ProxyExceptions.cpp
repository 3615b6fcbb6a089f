/*
 * Turns typed proxy exceptions into lower-case host patterns and reads the DIRECT patterns back
 * out of PAC text. normalizeExceptions runs each line from parseExceptions through
 * normalizeExceptionPattern and keeps the first copy of each result. directPatterns goes the other
 * way: it scans the PAC text line by line with one regular expression and unescapes each captured
 * pattern.
 */
#include "pac/ProxyExceptions.h"

#include "model/SSHHost.h"

#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace ProxyExceptions {

QStringList parseExceptions(const QString &text)
{
    return splitLines(text);
}

QString normalizeExceptionPattern(const QString &input)
{
    QString s = input.trimmed();
    if (s.isEmpty())
        return {};

    if (const qsizetype scheme = s.indexOf(u"://"_s); scheme >= 0)
        s = s.mid(scheme + 3);
    else if (s.startsWith(u"//"_s))
        s = s.mid(2);

    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'/' || c == u'?' || c == u'#') {
            s.truncate(i);
            break;
        }
    }

    // The last '@' is used, so user info that itself contains '@' is removed whole:
    // "Example.com:8080".
    if (const qsizetype at = s.lastIndexOf(u'@'); at >= 0)
        s = s.mid(at + 1);

    // Dropped only when everything after the first colon is digits, so "::1" or "host:abc" stay
    // intact.
    if (const qsizetype colon = s.indexOf(u':'); colon >= 0) {
        const QStringView port = QStringView(s).mid(colon + 1);
        if (!port.isEmpty() && std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); }))
            s.truncate(colon);
    }

    return s.toLower();
}

QString normalizeExceptions(const QString &text)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &entry : parseExceptions(text)) {
        const QString pattern = normalizeExceptionPattern(entry);
        if (pattern.isEmpty() || seen.contains(pattern))
            continue;
        seen.insert(pattern);
        kept.append(pattern);
    }
    return kept.join(u'\n');
}

namespace {

QString unescaped(const QString &literal)
{
    if (!literal.contains(u'\\'))
        return literal;
    QString text;
    text.reserve(literal.size());
    for (qsizetype i = 0; i < literal.size(); ++i) {
        // A backslash keeps the character after it; a lone trailing backslash is kept as it is.
        if (literal.at(i) == u'\\' && i + 1 < literal.size())
            ++i;
        text += literal.at(i);
    }
    return text;
}

} // namespace

QStringList directPatterns(const QString &pacText)
{
    // Every repetition is bounded by a literal or a quote, so the search stays linear even on
    // long lines full of quotes.
    // The generator escapes `"` and `\` inside the string; they are read back unescaped, so
    // an exception survives any number of round trips through the PAC text unchanged.
    static const QRegularExpression direct(
        uR"re(shExpMatch\(\s*host\s*,\s*"((?:[^"\\]|\\.)+)"\s*\)\s*\)\s*return\s*"DIRECT")re"_s,
        QRegularExpression::UseUnicodePropertiesOption);

    QStringList patterns;
    QSet<QString> seen;
    qsizetype start = 0;
    const qsizetype size = pacText.size();
    // Running to i == size handles a last line that has no line break after it.
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && !isLineBreak(pacText.at(i)))
            continue;
        const QString line = pacText.mid(start, i - start);
        start = i + 1;
        // The cheap substring test spares the regular expression on most lines.
        if (trimSpacesAndTabs(line).startsWith(u"//"_s) || !line.contains(u"shExpMatch"_s))
            continue;
        for (auto it = direct.globalMatch(line); it.hasNext();) {
            const QString pattern = unescaped(it.next().captured(1));
            if (!seen.contains(pattern)) {
                seen.insert(pattern);
                patterns.append(pattern);
            }
        }
    }
    return patterns;
}

} // namespace ProxyExceptions
