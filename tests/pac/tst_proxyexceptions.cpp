#include "pac/PacGenerator.h"
#include "pac/ProxyExceptions.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestProxyExceptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseExceptions_data();
    void parseExceptions();
    void normalizeExceptionPattern_data();
    void normalizeExceptionPattern();
    void normalizeExceptions_data();
    void normalizeExceptions();
    void directPatterns_data();
    void directPatterns();
    void directPatternsReadBackGeneratedExceptions();
    void escapedExceptionsSurviveRoundTrips();
    void directPatternsOnHostileText();
};

void TestProxyExceptions::parseExceptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("line feeds") << u"a\n\n  b  \n\t\n"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("carriage return line feeds") << u"a\r\n\r\n  b  \r\n\t\r\n"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("unicode separators")
        << u"a\u2028b\u2029c\u0085d\ve\ff\rg"_s
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s};
    QTest::newRow("duplicates and inner blanks kept")
        << u"a b\na b\n"_s << QStringList{u"a b"_s, u"a b"_s};
    QTest::newRow("empty") << QString() << QStringList();
}

void TestProxyExceptions::parseExceptions()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QCOMPARE(ProxyExceptions::parseExceptions(text), entries);
}

void TestProxyExceptions::normalizeExceptionPattern_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("full url") << u"  https://User@Docs.Example.com:8443/a/b?q=1#top "_s << u"docs.example.com"_s;
    QTest::newRow("user info with colon") << u"ftp://me:secret@Files.Example:21"_s << u"files.example"_s;
    QTest::newRow("scheme-relative") << u"//cdn.example.net/x"_s << u"cdn.example.net"_s;
    QTest::newRow("wildcard lower-cased") << u"*.Corp.Example"_s << u"*.corp.example"_s;
    QTest::newRow("non-numeric port kept") << u"example.com:abc"_s << u"example.com:abc"_s;
    QTest::newRow("empty port kept") << u"host:"_s << u"host:"_s;
    QTest::newRow("ipv6 kept") << u"[::1]:8080"_s << u"[::1]:8080"_s;
    QTest::newRow("numeric port dropped") << u"db.corp:5432"_s << u"db.corp"_s;
    QTest::newRow("question mark ends like a query") << u"db?.corp"_s << u"db"_s;
    QTest::newRow("fragment") << u"a.b#c"_s << u"a.b"_s;
    QTest::newRow("only blanks") << u" \t\n "_s << QString();
    QTest::newRow("only a scheme") << u"http://"_s << QString();
    QTest::newRow("only a path") << u"/path"_s << QString();
    QTest::newRow("non-ascii lower-cased") << u"\u00DCBER.Example"_s << u"\u00FCber.example"_s;
}

void TestProxyExceptions::normalizeExceptionPattern()
{
    QFETCH(QString, input);
    QFETCH(QString, pattern);
    QCOMPARE(ProxyExceptions::normalizeExceptionPattern(input), pattern);
}

void TestProxyExceptions::normalizeExceptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");

    QTest::newRow("case variants collapse") << u"Example.com\nexample.com\nhttp://EXAMPLE.com/x"_s << u"example.com"_s;
    QTest::newRow("first occurrence order")
        << u"b.x\r\n\r\nA.x\nhttp://\nB.X:80\n a.x "_s << u"b.x\na.x"_s;
    QTest::newRow("nothing usable") << u"\n  \nhttp://\n"_s << QString();
}

void TestProxyExceptions::normalizeExceptions()
{
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QCOMPARE(ProxyExceptions::normalizeExceptions(text), normalized);
}

void TestProxyExceptions::directPatterns_data()
{
    QTest::addColumn<QString>("pac");
    QTest::addColumn<QStringList>("patterns");

    QTest::newRow("generated shape, socks ignored")
        << u"function FindProxyForURL(url, host) {\n"
           "    if (shExpMatch(host, \"*.local\")) return \"DIRECT\"; // exception\n"
           "    if (shExpMatch(host, \"*.corp\")) return \"SOCKS5 127.0.0.1:1080\"; // Office\n"
           "    return \"DIRECT\";\n}"_s
        << QStringList{u"*.local"_s};
    QTest::newRow("commented out line skipped")
        << u"  // if (shExpMatch(host, \"a.b\")) return \"DIRECT\";\nif (shExpMatch(host, \"c.d\")) return \"DIRECT\";"_s
        << QStringList{u"c.d"_s};
    QTest::newRow("each pattern once")
        << u"if (shExpMatch(host, \"a\")) return \"DIRECT\";\r\nif (shExpMatch(host,\"b\"))return\"DIRECT\";\n"
           "if ( shExpMatch( host , \"a\" ) ) return  \"DIRECT\";"_s
        << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("only the call before the closing parenthesis")
        << u"if (shExpMatch(host, \"a\") || shExpMatch(host, \"b\")) return \"DIRECT\";"_s << QStringList{u"b"_s};
    QTest::newRow("two on one line")
        << u"if (shExpMatch(host, \"a\")) return \"DIRECT\"; if (shExpMatch(host, \"B\")) return \"DIRECT\";"_s
        << QStringList{u"a"_s, u"B"_s};
    QTest::newRow("proxy return not direct")
        << u"if (shExpMatch(host, \"a\")) return \"PROXY p:1\";"_s << QStringList();
}

void TestProxyExceptions::directPatterns()
{
    QFETCH(QString, pac);
    QFETCH(QStringList, patterns);
    QCOMPARE(ProxyExceptions::directPatterns(pac), patterns);
}

void TestProxyExceptions::directPatternsReadBackGeneratedExceptions()
{
    SSHHost host;
    host.name = u"Office"_s;
    ForwardingRule rule;
    rule.type = ForwardingType::Dynamic;
    rule.bindPort = 1080;
    rule.pacPatterns = u"*.corp\nlocalhost"_s;
    host.forwardingRules = {rule};
    const QStringList exceptions = ProxyExceptions::parseExceptions(u"localhost\n*.internal.corp\n10.*\nlocalhost"_s);
    QCOMPARE(ProxyExceptions::directPatterns(PacGenerator::generate({host}, exceptions)),
             (QStringList{u"localhost"_s, u"*.internal.corp"_s, u"10.*"_s}));
}

void TestProxyExceptions::escapedExceptionsSurviveRoundTrips()
{
    // Backslashes and quotes are escaped in the script; reading the text back (as the PAC
    // editor does on every apply) must give the same exceptions, not doubled backslashes.
    QStringList exceptions{u"a\\b"_s, u"say\"hi\".example"_s, u"tail\\"_s, u"plain.example"_s};
    for (int round = 0; round < 3; ++round)
        exceptions = ProxyExceptions::directPatterns(PacGenerator::generate({}, exceptions));
    QCOMPARE(exceptions, (QStringList{u"a\\b"_s, u"say\"hi\".example"_s, u"tail\\"_s, u"plain.example"_s}));
}

// Hand-edited text is untrusted: megabytes on one line, full of quotes and half-written calls,
// must come back promptly.
void TestProxyExceptions::directPatternsOnHostileText()
{
    const QString unit = u"if (shExpMatch(host, \"x\"  ) \"\" shExpMatch(  host ,\""_s;
    const QString hostile = unit.repeated(4 * 1024 * 1024 / unit.size()) + u"a\")) return \"DIRECT\""_s;
    const QStringList patterns = ProxyExceptions::directPatterns(hostile);
    QCOMPARE(patterns, QStringList{u"a"_s});

    const QString spaces = u"shExpMatch("_s + QString(2 * 1024 * 1024, u' ') + u"host , \"b\")"_s
        + QString(2 * 1024 * 1024, u' ') + u") return \"DIRECT\""_s;
    QCOMPARE(ProxyExceptions::directPatterns(spaces), QStringList{u"b"_s});
}

QTEST_GUILESS_MAIN(TestProxyExceptions)
#include "tst_proxyexceptions.moc"
