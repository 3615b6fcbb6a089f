/*
 * Tests PacGenerator, which turns the enabled Dynamic forwarding rules of SSH hosts into PAC
 * routes and then into a FindProxyForURL script. routes() gives one Route per pattern line,
 * holding the rule's bind port and the host's name, with more specific patterns sorted first.
 * generate() writes the exception patterns as DIRECT lines first, then one SOCKS5 line per route,
 * then a DIRECT default. localAddress() picks the proxy address from the rule's bind address.
 */
#include "pac/PacGenerator.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace PacGenerator {
// QTest finds this overload through argument-dependent lookup and uses it to print Routes when a
// comparison fails.
char *toString(const Route &route)
{
    return QTest::toString(route.pattern + u" -> "_s + QString::number(route.port) + u" ("_s + route.hostName + u')');
}
} // namespace PacGenerator

namespace {

// A default-constructed rule is enabled, so this gives a contributing rule whenever the port is
// positive.
ForwardingRule dynamicRule(qint64 port, const QString &patterns)
{
    ForwardingRule rule;
    rule.type = ForwardingType::Dynamic;
    rule.bindPort = port;
    rule.pacPatterns = patterns;
    return rule;
}

SSHHost hostWith(const QString &name, const QList<ForwardingRule> &rules)
{
    SSHHost host;
    host.name = name;
    host.forwardingRules = rules;
    return host;
}

QStringList patternsOf(const QList<PacGenerator::Route> &routes)
{
    QStringList patterns;
    for (const auto &route : routes)
        patterns.append(route.pattern);
    return patterns;
}

} // namespace

class TestPacGenerator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyInputGivesThreeLines();
    void fullText();
    void contributingRules_data();
    void contributingRules();
    void order_data();
    void order();
    void equalSpecificityKeepsCollectionOrder();
    void exceptionsComeFirstAndKeepDuplicates();
    void proxyAddressIsWhereTheRuleListens_data();
    void proxyAddressIsWhereTheRuleListens();
    void textStaysOneScriptLinePerRoute();
};

// With no hosts and no exceptions, the script holds only the opening line, the DIRECT default and
// the closing brace. fallbackPac is a separate one-line constant.
void TestPacGenerator::emptyInputGivesThreeLines()
{
    QCOMPARE(PacGenerator::generate({}, {}),
             u"function FindProxyForURL(url, host) {\n    return \"DIRECT\";\n}"_s);
    QCOMPARE(QString(PacGenerator::fallbackPac), u"function FindProxyForURL(url, host) { return \"DIRECT\"; }"_s);
}

// Checks the exact text, with each route commented by its host name. The routes are ordered across
// hosts by specificity: db.corp (no star) comes before 10.0.* (trailing star), which comes before
// *.corp (leading star), even though *.corp was listed first.
void TestPacGenerator::fullText()
{
    const QList<SSHHost> hosts = {
        hostWith(u"Office"_s, {dynamicRule(1080, u"*.corp\ndb.corp"_s)}),
        hostWith(u"Lab"_s, {dynamicRule(21000, u"10.0.*"_s)}),
    };
    const QString expected = u"function FindProxyForURL(url, host) {\n"
                             "    if (shExpMatch(host, \"*.local\")) return \"DIRECT\"; // exception\n"
                             "    if (shExpMatch(host, \"db.corp\")) return \"SOCKS5 127.0.0.1:1080\"; // Office\n"
                             "    if (shExpMatch(host, \"10.0.*\")) return \"SOCKS5 127.0.0.1:21000\"; // Lab\n"
                             "    if (shExpMatch(host, \"*.corp\")) return \"SOCKS5 127.0.0.1:1080\"; // Office\n"
                             "    return \"DIRECT\";\n"
                             "}"_s;
    QCOMPARE(PacGenerator::generate(hosts, {u"*.local"_s}), expected);
}

// A rule contributes only when it is enabled, is Dynamic and has a positive bind port. Its pattern
// lines are trimmed of blanks and \r, and empty lines are dropped.
void TestPacGenerator::contributingRules_data()
{
    QTest::addColumn<ForwardingRule>("rule");
    QTest::addColumn<QStringList>("patterns");

    QTest::newRow("enabled dynamic") << dynamicRule(1080, u"a.b"_s) << QStringList{u"a.b"_s};
    ForwardingRule disabled = dynamicRule(1080, u"a.b"_s);
    disabled.enabled = false;
    QTest::newRow("disabled") << disabled << QStringList();
    QTest::newRow("port 0") << dynamicRule(0, u"a.b"_s) << QStringList();
    QTest::newRow("negative port") << dynamicRule(-1, u"a.b"_s) << QStringList();
    ForwardingRule local = dynamicRule(1080, u"a.b"_s);
    local.type = ForwardingType::Local;
    QTest::newRow("local") << local << QStringList();
    ForwardingRule remote = dynamicRule(1080, u"a.b"_s);
    remote.type = ForwardingType::Remote;
    QTest::newRow("remote") << remote << QStringList();
    QTest::newRow("blank lines and blanks trimmed")
        << dynamicRule(1080, u"\n  a.b \t\r\n\n\tc.d\n"_s) << QStringList{u"a.b"_s, u"c.d"_s};
}

void TestPacGenerator::contributingRules()
{
    QFETCH(ForwardingRule, rule);
    QFETCH(QStringList, patterns);
    const auto routes = PacGenerator::routes({hostWith(u"H"_s, {rule})});
    QCOMPARE(patternsOf(routes), patterns);
    // Each route copies its rule's bind port and its host's name.
    for (const auto &route : routes) {
        QCOMPARE(route.port, rule.bindPort);
        QCOMPARE(route.hostName, u"H"_s);
    }
}

// Routes sort by a key of tier, then by more dots, then by longer literal text counted in
// user-perceived characters. Tier 0 has no star, tier 1 has a star but not at the start, and tier
// 2 starts with a star. The tuples below are (tier, minus dots, minus length).
void TestPacGenerator::order_data()
{
    QTest::addColumn<QString>("patterns");
    QTest::addColumn<QStringList>("expected");

    // db.corp is tier 0 and 10.0.* is tier 1. Within tier 2, *.eu.corp beats *.corp with two dots
    // against one.
    QTest::newRow("exact, inner, leading")
        << u"*.corp\ndb.corp\n*.eu.corp\n10.0.*"_s
        << QStringList{u"db.corp"_s, u"10.0.*"_s, u"*.eu.corp"_s, u"*.corp"_s};
    // (0,-2,-8) (1,-2,-5) (1,-1,-4) (2,-3,-6) (2,-2,-4) (2,0,0)
    QTest::newRow("tier, then dots, then literal length")
        << u"*\n*.b.c\na*b.c\n*.a.b.c\n10.0.*\nhost.a.b"_s
        << QStringList{u"host.a.b"_s, u"10.0.*"_s, u"a*b.c"_s, u"*.a.b.c"_s, u"*.b.c"_s, u"*"_s};
    // Only * counts as a wildcard, so ab?.x is tier 0 with five literal characters and sorts ahead
    // of ab.x with four.
    QTest::newRow("question mark is a literal")
        << u"ab?.x\nab.x"_s << QStringList{u"ab?.x"_s, u"ab.x"_s};
    // "e" + combining acute is one character: four characters against five.
    QTest::newRow("combining mark counts once")
        << u"e\u0301b.x\nabc.x"_s << QStringList{u"abc.x"_s, u"e\u0301b.x"_s};
    // The syllable and the trailing consonant form one character, giving four against the five of
    // abc.x.
    QTest::newRow("hangul syllable and trailing consonant count once")
        << u"\uAC00\u11A8b.x\nabc.x"_s << QStringList{u"abc.x"_s, u"\uAC00\u11A8b.x"_s};
    // Two ideographs plus .x make four characters, the same as ab.x. Equal keys keep input order,
    // so the ideographs stay ahead of ab.x.
    QTest::newRow("ideographs count one each")
        << u"\u6771\u4EAC.x\nab.x\nabc.x"_s << QStringList{u"abc.x"_s, u"\u6771\u4EAC.x"_s, u"ab.x"_s};
    // Two regional indicators pair into one flag, so the pattern counts three characters and falls
    // behind the four of ab.x.
    QTest::newRow("flag counts once")
        << u"\U0001F1E9\U0001F1EA.x\nab.x"_s << QStringList{u"ab.x"_s, u"\U0001F1E9\U0001F1EA.x"_s};
}

void TestPacGenerator::order()
{
    QFETCH(QString, patterns);
    QFETCH(QStringList, expected);
    QCOMPARE(patternsOf(PacGenerator::routes({hostWith(u"H"_s, {dynamicRule(1080, patterns)})})), expected);
}

// Equal keys keep collection order: hosts in list order, then rules, then patterns. *.abcde leads
// only because its literal part, six characters, is longer than that of *.corp, five.
void TestPacGenerator::equalSpecificityKeepsCollectionOrder()
{
    const QList<SSHHost> hosts = {
        hostWith(u"First"_s, {dynamicRule(1080, u"*.corp"_s), dynamicRule(1081, u"*.corp"_s)}),
        hostWith(u"Second"_s, {dynamicRule(2080, u"*.corp\n*.abcde"_s)}),
    };
    const auto routes = PacGenerator::routes(hosts);
    const QList<PacGenerator::Route> expected = {
        {u"*.abcde"_s, 2080, u"Second"_s},
        {u"*.corp"_s, 1080, u"First"_s},
        {u"*.corp"_s, 1081, u"First"_s},
        {u"*.corp"_s, 2080, u"Second"_s},
    };
    QCOMPARE(routes, expected);
}

// Exceptions are written in the order given, duplicates included, ahead of every route, so a host
// that matches both goes DIRECT. The seven lines are the opening, three exceptions, one route, the
// default and the closing brace.
void TestPacGenerator::exceptionsComeFirstAndKeepDuplicates()
{
    const QList<SSHHost> hosts = {hostWith(u"Office"_s, {dynamicRule(1080, u"db.corp"_s)})};
    const QStringList lines = PacGenerator::generate(hosts, {u"db.corp"_s, u"*.x"_s, u"db.corp"_s}).split(u'\n');
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[1], u"    if (shExpMatch(host, \"db.corp\")) return \"DIRECT\"; // exception"_s);
    QCOMPARE(lines[2], u"    if (shExpMatch(host, \"*.x\")) return \"DIRECT\"; // exception"_s);
    QCOMPARE(lines[3], lines[1]);
    QCOMPARE(lines[4], u"    if (shExpMatch(host, \"db.corp\")) return \"SOCKS5 127.0.0.1:1080\"; // Office"_s);
}

void TestPacGenerator::proxyAddressIsWhereTheRuleListens_data()
{
    QTest::addColumn<QString>("bindAddress");
    QTest::addColumn<QString>("proxy");
    QTest::newRow("empty") << QString() << u"127.0.0.1:1080"_s;
    QTest::newRow("localhost") << u"localhost"_s << u"127.0.0.1:1080"_s;
    QTest::newRow("localhost in capitals") << u"LocalHost"_s << u"127.0.0.1:1080"_s;
    QTest::newRow("star") << u"*"_s << u"127.0.0.1:1080"_s;
    QTest::newRow("any IPv4") << u"0.0.0.0"_s << u"127.0.0.1:1080"_s;
    QTest::newRow("blanks around") << u" 0.0.0.0\t"_s << u"127.0.0.1:1080"_s;
    // Nothing listens on 127.0.0.1 for these: the PAC must name the rule's own address.
    QTest::newRow("IPv6 loopback") << u"::1"_s << u"[::1]:1080"_s;
    QTest::newRow("IPv6 loopback in brackets") << u"[::1]"_s << u"[::1]:1080"_s;
    QTest::newRow("another IPv4 loopback") << u"127.0.0.2"_s << u"127.0.0.2:1080"_s;
    QTest::newRow("a specific interface") << u"192.168.1.5"_s << u"192.168.1.5:1080"_s;
}

void TestPacGenerator::proxyAddressIsWhereTheRuleListens()
{
    QFETCH(QString, bindAddress);
    QFETCH(QString, proxy);
    ForwardingRule rule = dynamicRule(1080, u"db.corp"_s);
    rule.bindAddress = bindAddress;
    // The same address must also appear in the generated SOCKS5 line, not only in localAddress.
    QCOMPARE(PacGenerator::localAddress(rule), proxy);
    const QStringList lines = PacGenerator::generate({hostWith(u"Office"_s, {rule})}, {}).split(u'\n');
    QCOMPARE(lines[1], u"    if (shExpMatch(host, \"db.corp\")) return \"SOCKS5 "_s + proxy + u"\"; // Office"_s);
}

// Host names come from synchronised and imported files too: whatever they hold, every route
// stays one line of script and nothing leaves its string literal or comment.
void TestPacGenerator::textStaysOneScriptLinePerRoute()
{
    // Quotes and backslashes in patterns are backslash-escaped inside the string literal. In the
    // trailing comment, the line feed and U+2028 in the host name become spaces, so the injected
    // return stays inside the comment.
    const QList<SSHHost> hosts = {
        hostWith(u"Evil\n    return \"PROXY evil:80\";\u2028x"_s, {dynamicRule(1080, u"a\") || (\"b\\"_s)}),
    };
    const QStringList lines = PacGenerator::generate(hosts, {u"q\"uote"_s}).split(u'\n');
    // There are five lines: the opening, the exception, the route, the default and the closing
    // brace. Any extra line would mean a break got through.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[1], u"    if (shExpMatch(host, \"q\\\"uote\")) return \"DIRECT\"; // exception"_s);
    QCOMPARE(lines[2], u"    if (shExpMatch(host, \"a\\\") || (\\\"b\\\\\")) return \"SOCKS5 127.0.0.1:1080\"; "
                       "// Evil     return \"PROXY evil:80\"; x"_s);
}

QTEST_GUILESS_MAIN(TestPacGenerator)
#include "tst_pacgenerator.moc"
