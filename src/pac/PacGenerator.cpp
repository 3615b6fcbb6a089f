#include "pac/PacGenerator.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace PacGenerator {

namespace {

using Specificity = std::array<qint64, 3>;

// Characters that always form a cluster of their own next to each other: everything below
// U+0300, where combining marks begin (patterns never hold CR LF, the one pair that joins
// there: lines are split at both), Greek and Cyrillic letters, CJK ideographs and precomposed
// Hangul syllables. Anything else goes through the full segmentation.
bool standsAlone(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x300 || (u >= 0x370 && u <= 0x482) || (u >= 0x48A && u <= 0x52F) || (u >= 0x3400 && u <= 0x4DBF)
        || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7A3);
}

// (tier, -dots, -literal characters), counted in user-perceived characters so that a name
// written with combining marks sorts like the same name written precomposed.
Specificity specificity(const QString &pattern)
{
    qint64 dots = 0;
    qint64 literal = 0;
    bool hasStar = false;
    bool startsWithStar = false;

    if (std::all_of(pattern.begin(), pattern.end(), standsAlone)) {
        for (QChar c : pattern) {
            if (c == u'*')
                hasStar = true;
            else
                ++literal;
            if (c == u'.')
                ++dots;
        }
        startsWithStar = pattern.startsWith(u'*');
    } else {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, pattern);
        qsizetype start = 0;
        bool first = true;
        for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
            const QStringView cluster = QStringView(pattern).mid(start, end - start);
            start = end;
            if (cluster.isEmpty())
                continue;
            const bool star = cluster == u"*";
            if (star) {
                hasStar = true;
                if (first)
                    startsWithStar = true;
            } else {
                ++literal;
            }
            if (cluster == u".")
                ++dots;
            first = false;
        }
    }
    const qint64 tier = !hasStar ? 0 : (startsWithStar ? 2 : 1);
    return {tier, -dots, -literal};
}

// Inside the string literal of the PAC script. No host name holds a quote or a backslash, so
// escaping them changes no routing; it keeps a stray quote in a pattern from ending the
// literal and turning the rest of the line into script.
void appendLiteral(QString &text, const QString &value)
{
    if (std::none_of(value.begin(), value.end(), [](QChar c) { return c == u'"' || c == u'\\'; })) {
        text += value;
        return;
    }
    for (QChar c : value) {
        if (c == u'"' || c == u'\\')
            text += u'\\';
        text += c;
    }
}

void appendNumber(QString &text, qint64 number)
{
    char16_t digits[24];
    char16_t *end = digits + std::size(digits);
    char16_t *p = end;
    const bool negative = number < 0;
    quint64 value = negative ? 0 - quint64(number) : quint64(number);
    do {
        *--p = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value);
    if (negative)
        *--p = u'-';
    text += QStringView(p, end);
}

// The comment runs to the end of its line; a line break in a host name (which the script
// language also sees in U+2028 and U+2029) would turn the rest of the name into script.
void appendComment(QString &text, const QString &value)
{
    if (std::none_of(value.begin(), value.end(), isLineBreak)) {
        text += value;
        return;
    }
    for (QChar c : value)
        text += isLineBreak(c) ? QChar(u' ') : c;
}

const QString ifOpen = u"    if (shExpMatch(host, \""_s;
const QString exceptionClose = u"\")) return \"DIRECT\"; // exception"_s;
const QString socksOpen = u"\")) return \"SOCKS5 "_s;
const QString socksClose = u"\"; // "_s;

bool isWildcardAddress(const QString &address)
{
    return address.isEmpty() || address.compare("localhost"_L1, Qt::CaseInsensitive) == 0
        || address == "*"_L1 || address == "0.0.0.0"_L1;
}

} // namespace

QString localHost(const ForwardingRule &rule)
{
    const QString address = trimSpacesAndTabs(rule.bindAddress);
    if (isWildcardAddress(address))
        return u"127.0.0.1"_s;
    // ssh wants IPv6 bind addresses in brackets, so a stored one may already carry them.
    const bool bracketed = address.startsWith(u'[') && address.endsWith(u']');
    if (address.contains(u':') && !bracketed)
        return u'[' + address + u']';
    return address;
}

QString localAddress(const ForwardingRule &rule)
{
    return localHost(rule) + u':' + QString::number(rule.bindPort);
}

QList<Route> routes(const QList<SSHHost> &hosts)
{
    struct Contributing
    {
        const SSHHost *host;
        const ForwardingRule *rule;
        QStringList patterns;
        QString address;
    };
    std::vector<Contributing> contributing;
    qsizetype count = 0;
    for (const SSHHost &host : hosts) {
        for (const ForwardingRule &rule : host.forwardingRules) {
            if (rule.type != ForwardingType::Dynamic || !rule.enabled || rule.bindPort < 1)
                continue;
            contributing.push_back({&host, &rule, rule.pacPatternList(), localHost(rule)});
            count += contributing.back().patterns.size();
        }
    }
    QList<Route> collected;
    collected.reserve(count);
    for (const Contributing &c : contributing) {
        for (const QString &pattern : c.patterns)
            collected.append(Route{pattern, c.rule->bindPort, c.host->name, c.address});
    }

    // Sort keys once, then a stable sort of indices, so equal keys keep collection order.
    std::vector<Specificity> keys;
    keys.reserve(collected.size());
    for (const Route &route : std::as_const(collected))
        keys.push_back(specificity(route.pattern));
    std::vector<qsizetype> order(collected.size());
    for (qsizetype i = 0; i < collected.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });

    QList<Route> sorted;
    sorted.reserve(collected.size());
    for (qsizetype i : order)
        sorted.append(std::move(collected[i]));
    return sorted;
}

QString generate(const QList<SSHHost> &hosts, const QStringList &exceptions)
{
    const QList<Route> sorted = routes(hosts);

    qsizetype size = 64;
    for (const QString &e : exceptions)
        size += ifOpen.size() + e.size() + exceptionClose.size() + 1;
    for (const Route &r : sorted)
        size += ifOpen.size() + r.pattern.size() + socksOpen.size() + r.address.size() + 21 + socksClose.size()
            + r.hostName.size() + 1;

    QString text;
    text.reserve(size);
    text += u"function FindProxyForURL(url, host) {\n"_s;
    for (const QString &e : exceptions) {
        text += ifOpen;
        appendLiteral(text, e);
        text += exceptionClose;
        text += u'\n';
    }
    for (const Route &r : sorted) {
        text += ifOpen;
        appendLiteral(text, r.pattern);
        text += socksOpen;
        text += r.address;
        text += u':';
        appendNumber(text, r.port);
        text += socksClose;
        appendComment(text, r.hostName);
        text += u'\n';
    }
    text += u"    return \"DIRECT\";\n}"_s;
    return text;
}

} // namespace PacGenerator
