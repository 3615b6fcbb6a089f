#include "pac/PacImporter.h"

#include "model/SSHHost.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace PacImporter {

namespace {

// Each expression's repetitions are bounded by a literal that starts the match and by the next
// quote or bracket, so matching stays linear in the text; where that does not hold (the loop
// shape, and declarations without a closing bracket) the code below keeps it so.
const QRegularExpression &inlineRule()
{
    static const QRegularExpression re(
        uR"re(shExpMatch\s*\(\s*host\s*,\s*"([^"]+)"\)[^"]*"SOCKS5\s+(?:localhost|127\.0\.0\.1):(\d+)")re"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &arrayDeclaration()
{
    static const QRegularExpression re(uR"re(var\s+(\w+)\s*=\s*\[([^\]]*)\])re"_s,
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &arrayElement()
{
    static const QRegularExpression re(uR"re("([^"]+)")re"_s);
    return re;
}

// Every loop over an array yields the whole array, so a small hostile file (a long array and
// many loops over it with different ports) could ask for billions of entries. No real PAC file
// comes near this many patterns.
constexpr qsizetype maxEntries = 100000;

// A port written in ASCII decimal digits that fits the integer; anything else is skipped.
std::optional<qint64> portNumber(QStringView text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 port = text.toLongLong(&ok);
    return ok ? std::optional(port) : std::nullopt;
}

// \w of the expressions: letters, digits and underscore, in all scripts.
bool isWordChar(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

// Start of the word that ends at `end`, not before `limit`; stepping over surrogate pairs.
qsizetype wordStart(const QString &text, qsizetype end, qsizetype limit)
{
    qsizetype start = end;
    while (start > limit) {
        qsizetype previous = start - 1;
        char32_t c = text.at(previous).unicode();
        if (QChar::isLowSurrogate(c) && previous > limit && text.at(previous - 1).isHighSurrogate()) {
            --previous;
            c = QChar::surrogateToUcs4(text.at(previous), text.at(start - 1));
        }
        if (!isWordChar(c))
            break;
        start = previous;
    }
    return start;
}

// `"SOCKS5\s+(?:localhost|127\.0\.0\.1):(\d+)"` at `quote`: the end of the match (after its
// closing quote) and the port text, or nothing.
std::optional<std::pair<qsizetype, QStringView>> socksProxyAt(const QString &text, qsizetype quote)
{
    const QStringView view(text);
    qsizetype i = quote + 1;
    if (!view.mid(i).startsWith(u"SOCKS5"))
        return std::nullopt;
    i += 6;
    const qsizetype blanks = i;
    while (i < view.size() && view.at(i).isSpace())
        ++i;
    if (i == blanks)
        return std::nullopt;
    if (view.mid(i).startsWith(u"localhost"))
        i += 9;
    else if (view.mid(i).startsWith(u"127.0.0.1"))
        i += 9;
    else
        return std::nullopt;
    if (i >= view.size() || view.at(i) != u':')
        return std::nullopt;
    const qsizetype digits = ++i;
    while (i < view.size() && view.at(i).isDigit())
        ++i;
    if (i == digits || i >= view.size() || view.at(i) != u'"')
        return std::nullopt;
    return std::pair{i + 1, view.mid(digits, i - digits)};
}

QList<Entry> parseInlineStyle(const QString &content)
{
    QString text = content;
    text.replace(u"\r\n"_s, u" "_s);
    text.replace(u'\n', u' ');

    QList<Entry> entries;
    for (auto it = inlineRule().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (const auto port = portNumber(match.capturedView(2)))
            entries.append({match.captured(1), *port});
    }
    return entries;
}

QHash<QString, QStringList> extractArrays(const QString &content)
{
    QHash<QString, QStringList> arrays;
    // Every declaration ends at a closing bracket, so none lies past the last one. Cutting the
    // text there keeps the body search from running to the end of the text once per "var … = ["
    // when a hostile file never closes its brackets.
    const qsizetype lastBracket = content.lastIndexOf(u']');
    if (lastBracket < 0)
        return arrays;
    const QString text = content.left(lastBracket + 1);
    for (auto it = arrayDeclaration().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch declaration = it.next();
        QStringList patterns;
        const QString body = declaration.captured(2);
        for (auto element = arrayElement().globalMatch(body); element.hasNext();)
            patterns.append(element.next().captured(1));
        if (!patterns.isEmpty())
            arrays.insert(declaration.captured(1), patterns);
    }
    return arrays;
}

// The loop shape `(\w+)\.length[^"]*"SOCKS5\s+(?:localhost|127\.0\.0\.1):(\d+)"`, matched by
// hand: a backtracking engine retries it from every letter of a long word and rescans the same
// quote-free stretch for every `x.length` in it, quadratic on a hostile file (PCRE2's JIT
// happens to avoid that, its interpreter takes minutes on a few hundred kilobytes). Here
// each stretch between quotes is looked at once: all loops in it share the quote that ends it,
// so when the first does not lead to a SOCKS5 proxy string, none does.
QList<Entry> parseArrayStyle(const QString &text)
{
    const QHash<QString, QStringList> arrays = extractArrays(text);
    if (arrays.isEmpty())
        return {};

    QList<Entry> entries;
    QSet<QString> loopsSeen; // a second loop over the same array to the same port adds nothing
    const QString length = u".length"_s;
    qsizetype position = 0;
    for (;;) {
        const qsizetype dot = text.indexOf(length, position);
        if (dot < 0)
            break;
        const qsizetype start = wordStart(text, dot, position);
        if (start == dot) {
            position = dot + 1;
            continue;
        }
        const qsizetype quote = text.indexOf(u'"', dot + length.size());
        if (quote < 0)
            break;
        const auto proxy = socksProxyAt(text, quote);
        if (!proxy) {
            position = quote + 1;
            continue;
        }
        position = proxy->first;
        const auto port = portNumber(proxy->second);
        const QString name = text.mid(start, dot - start);
        const auto array = arrays.constFind(name);
        if (!port || array == arrays.cend())
            continue;
        const QString loop = QString::number(*port) + u'|' + name;
        if (loopsSeen.contains(loop))
            continue;
        loopsSeen.insert(loop);
        for (const QString &pattern : *array) {
            if (entries.size() >= maxEntries)
                return entries;
            entries.append({pattern, *port});
        }
    }
    return entries;
}

} // namespace

QList<Entry> parse(const QString &content)
{
    QStringList kept;
    for (const QString &line : content.split(u'\n')) {
        if (!trimSpacesAndTabs(line).startsWith(u"//"_s))
            kept.append(line);
    }
    const QString text = kept.join(u'\n');

    QList<Entry> entries;
    QSet<QString> seen;
    for (const Entry &entry : parseArrayStyle(text) + parseInlineStyle(text)) {
        const QString key = QString::number(entry.port) + u'|' + entry.pattern;
        if (!seen.contains(key)) {
            seen.insert(key);
            entries.append(entry);
            if (entries.size() >= maxEntries)
                break;
        }
    }
    return entries;
}

QList<Entry> parseFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(file.readAll());
    if (decoder.hasError())
        return {};
    return parse(text);
}

Report report(const QList<Entry> &found, int added)
{
    if (found.isEmpty())
        return {u"Nothing found"_s, u"No shExpMatch patterns with SOCKS5 proxies were found in the selected file."_s};
    if (added == 0) {
        QSet<qint64> distinct;
        for (const Entry &entry : found)
            distinct.insert(entry.port);
        QList<qint64> ports(distinct.begin(), distinct.end());
        std::sort(ports.begin(), ports.end());
        QStringList portTexts;
        for (qint64 port : std::as_const(ports))
            portTexts.append(QString::number(port));
        return {u"No matching tunnels"_s,
                u"Found "_s + QString::number(found.size()) + u" patterns for ports: "_s + portTexts.join(u", "_s)
                    + u"\n\nNone matched a Dynamic forwarding rule in Ferrobay."_s};
    }
    return {u"Import complete"_s, u"Added "_s + QString::number(added) + (added == 1 ? u" pattern"_s : u" patterns"_s)
                                      + u" to matching Dynamic forwarding rules."_s};
}

} // namespace PacImporter
