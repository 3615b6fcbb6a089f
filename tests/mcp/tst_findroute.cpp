/*
 * Data-driven QtTest checks for Target::parse and MCPTools::findRoute. parsesTargets checks which
 * host and port come out of free text, or that no target does. answers builds a Snapshot from a
 * JSON host list, proxy exceptions and parsed lsof output, then calls findRoute with JSON
 * arguments. It compares either the whole returned text or the ToolError description against the
 * expected value. Expected texts are built from shared line constants, so a wording change in one
 * of them updates every row that uses it.
 */
#include "mcp/MCPTools.h"
#include "mcp/PortProbe.h"
#include "mcp/Target.h"
#include "mcp/ToolError.h"
#include "model/HostJson.h"

#include <QFile>
#include <QJsonDocument>
#include "TestHome.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Reads a file under mcp/data/ through testData from TestHome.h; the name is relative to that
// directory.
QByteArray fixture(const QString &name)
{
    return testData(u"mcp/data/"_s + name);
}

// Loaded once at static initialisation: the host list and the lsof output used by most answers
// rows. QString::fromUtf8 turns the probe output into the text form PortProbe::parse takes.
const QByteArray tunnels = fixture(u"tunnels.json"_s);
const QString probed = QString::fromUtf8(fixture(u"lsof-tunnels.txt"_s));

// Expected output lines shared by several rows. Each must match findRoute's text character for
// character, including the arrow, the dash and the two-space indent of forward lines.
const QString toProdDb = u"  127.0.0.1:15432 → db.internal:5432 — tunnel \"Prod DB\", up (ssh pid 4711)"_s;
// The forward's target is printed as written in the host list ("DB.internal"), while the "Target:"
// line shows the lower-cased parse.
const QString toProdDbOtherPort =
    u"  127.0.0.1:16432 → DB.internal:6432 — tunnel \"Prod DB\", BLOCKED (port held by docker pid 4, nginx pid 812, not a tunnel)"_s;
const QString toBastionLoopback = u"  127.0.0.1:15433 → localhost:5432 — tunnel \"Prod DB\", disabled"_s;
const QString exactHeading = u"Local forwards to it (connect to the local address instead):"_s;
const QString otherHeading = u"Local forwards to other ports on that host:"_s;
const QString viaCorp =
    u"PAC: SOCKS5 proxy socks5h://127.0.0.1:1080 — pattern \"*.internal\" of tunnel \"Corp\", up (ssh pid 4711)"_s;
const QString noPattern = u"PAC: DIRECT — no tunnel's PAC patterns match it."_s;
const QString proxiesUp =
    u"SOCKS5 proxies that are up, if it's only reachable from a remote network: 1080 (Corp)"_s;
const QString searchHint = u"To search tunnels by name instead, use list_tunnels with a query."_s;
const QString appNotRunning =
    u"Note: the Ferrobay app doesn't appear to be running — no tunnel comes up until the user opens it."_s;

// Joins with '\n' and no trailing newline, so expected texts end without one.
QString lines(const QStringList &list)
{
    return list.join(u'\n');
}

} // namespace

class TestFindRoute : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesTargets_data();
    void parsesTargets();
    void answers_data();
    void answers();
};

// An empty host means Target::parse must return no value at all; a port of -1 means the parsed
// target has no port.
void TestFindRoute::parsesTargets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host"); // empty: no target
    QTest::addColumn<int>("port");     // -1: none

    QTest::newRow("host:port, lower-cased") << u"DB.Internal:5432"_s << u"db.internal"_s << 5432;
    QTest::newRow("bare address") << u"10.0.0.7"_s << u"10.0.0.7"_s << -1;
    QTest::newRow("https URL gets 443") << u"https://grafana.internal/d/abc"_s << u"grafana.internal"_s << 443;
    QTest::newRow("http in capitals gets 80") << u"HTTP://X.example"_s << u"x.example"_s << 80;
    QTest::newRow("other schemes get no port") << u"ftp://files.example/a"_s << u"files.example"_s << -1;
    QTest::newRow("explicit port beats the scheme's") << u"https://h.example:8443/x"_s << u"h.example"_s << 8443;
    QTest::newRow("scheme-relative") << u"//grafana.internal:3000"_s << u"grafana.internal"_s << 3000;
    // The user name and password before '@' are dropped, and only "db" and the port remain.
    QTest::newRow("user information dropped") << u"deploy:secret@db:5432"_s << u"db"_s << 5432;
    QTest::newRow("path, query and fragment dropped") << u"db.internal/a?b#c"_s << u"db.internal"_s << -1;
    QTest::newRow("a number is a name, not an address") << u"1234:80"_s << u"1234"_s << 80;
    QTest::newRow("shortened address kept as written") << u"10.1"_s << u"10.1"_s << -1;
    QTest::newRow("leading zeros are not octal") << u"http://010.000.000.007/x"_s << u"010.000.000.007"_s << 80;
    // Lower-cased but not normalised: "0X7F.1" stays "0x7f.1" rather than becoming a dotted-quad
    // address.
    QTest::newRow("hex address kept as written") << u"user@0X7F.1:22"_s << u"0x7f.1"_s << 22;
    QTest::newRow("plain address unchanged") << u"tcp://192.168.1.5:8080"_s << u"192.168.1.5"_s << 8080;
    QTest::newRow("bracketed IPv6") << u"[FD00::5]:22"_s << u"[fd00::5]"_s << 22;
    QTest::newRow("IPv6 kept as written, not compressed") << u"[FD00:0:0::5]:22"_s << u"[fd00:0:0::5]"_s << 22;
    QTest::newRow("IPv6 loopback spelt out") << u"tcp://u@[0:0::1]:5/x"_s << u"[0:0::1]"_s << 5;
    // "%25" in the zone is decoded to '%', so "[fe80::1%25lo]" yields "[fe80::1%lo]".
    QTest::newRow("IPv6 with a zone") << u"[fe80::1%25lo]:3"_s << u"[fe80::1%lo]"_s << 3;
    // Without brackets the colons can't be told apart from a port separator, so no target is
    // returned.
    QTest::newRow("IPv6 without brackets") << u"fd00::5"_s << QString() << -1;
    QTest::newRow("scheme without host") << u"http://"_s << QString() << -1;
    QTest::newRow("port without host") << u":5432"_s << QString() << -1;
    QTest::newRow("blank inside") << u"db internal"_s << QString() << -1;
    // 70000 is above the TCP port range of 65535, so the whole target is rejected rather than kept
    // without a port.
    QTest::newRow("port out of range") << u"db:70000"_s << QString() << -1;
}

void TestFindRoute::parsesTargets()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    const auto target = Target::parse(text);
    // Checks presence first, so a row that expects no target returns before dereferencing.
    QCOMPARE(target.has_value(), !host.isEmpty());
    if (!target)
        return;
    QCOMPARE(target->host, host);
    // value_or(-1) makes a missing port equal to the row's -1.
    QCOMPARE(target->port.value_or(-1), port);
}

void TestFindRoute::answers_data()
{
    QTest::addColumn<QByteArray>("hosts");
    // A null QString, as opposed to an empty one, leaves snapshot.listeners unset in answers();
    // that is the "probe could not run" case.
    QTest::addColumn<QString>("lsof"); // null: the probe could not run
    QTest::addColumn<QStringList>("exceptions");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QString>("expected");
    // True when the row expects findRoute to throw ToolError; expected then holds the error
    // description.
    QTest::addColumn<bool>("fails");

    // "DB.Internal:5432": the forward to 5432 goes under the exact heading and the one to 6432
    // under the other-ports heading. The PAC line names the Corp tunnel's "*.internal" pattern.
    QTest::newRow("forwards to the port and to other ports, then the PAC route")
        << tunnels << probed << QStringList() << R"({"target":"DB.Internal:5432"})"_ba
        << lines({u"Target: db.internal:5432"_s, exactHeading, toProdDb, otherHeading,
                  toProdDbOtherPort, viaCorp})
        << false;
    // Leading space and trailing newline are trimmed. With no port, both forwards are exact and
    // the other-ports heading is absent.
    QTest::newRow("without a port every forward to the host is exact")
        << tunnels << probed << QStringList() << R"({"target":" db.internal\n"})"_ba
        << lines({u"Target: db.internal"_s, exactHeading, toProdDb, toProdDbOtherPort, viaCorp})
        << false;
    // The forward to localhost:5432 is listed as exact for bastion:5432. No PAC pattern matches,
    // yet no hints follow, because an exact forward exists.
    QTest::newRow("a forward to the SSH server's own loopback, disabled")
        << tunnels << probed << QStringList() << R"({"target":"bastion:5432"})"_ba
        << lines({u"Target: bastion:5432"_s, exactHeading, toBastionLoopback, noPattern})
        << false;
    // With only a forward to another port, the DIRECT answer is followed by the up proxies and the
    // search hint.
    QTest::newRow("only other ports: DIRECT with the hints")
        << tunnels << probed << QStringList() << R"({"target":"bastion:22"})"_ba
        << lines({u"Target: bastion:22"_s, otherHeading, toBastionLoopback, noPattern, proxiesUp, searchHint})
        << false;
    // The proxy bound to ::1 is reached there, as the PAC says, not on 127.0.0.1.
    QTest::newRow("an exact name beats an earlier host's wildcard; a proxy on ::1")
        << tunnels << probed << QStringList() << R"({"target":"https://grafana.internal/d/abc"})"_ba
        << lines({u"Target: grafana.internal:443"_s,
                  u"PAC: SOCKS5 proxy socks5h://[::1]:1081 — pattern \"grafana.internal\" of tunnel \"Lab\", DOWN (nothing listening)"_s})
        << false;
    QTest::newRow("an inner wildcard crosses dots")
        << tunnels << probed << QStringList() << R"({"target":"10.20.3.4:22"})"_ba
        << lines({u"Target: 10.20.3.4:22"_s,
                  u"PAC: SOCKS5 proxy socks5h://127.0.0.1:1080 — pattern \"10.20.*\" of tunnel \"Corp\", up (ssh pid 4711)"_s})
        << false;
    // The exception changes only the PAC line; the forwards are still listed, and the hints are
    // left out.
    QTest::newRow("an exception wins over every route, and no hints follow")
        << tunnels << probed << QStringList{u"*.internal"_s} << R"({"target":"db.internal:5432"})"_ba
        << lines({u"Target: db.internal:5432"_s, exactHeading, toProdDb, otherHeading, toProdDbOtherPort,
                  u"PAC: DIRECT — matches proxy exception \"*.internal\", so the PAC keeps it off the tunnels."_s})
        << false;
    // "Other.example" fails because matching is case-sensitive against the lower-cased
    // "bx.example". "[a-c]x.exampl?" matches, and the later "*" is not named because only the
    // first match is reported.
    QTest::newRow("exceptions are case-sensitive globs, first match named")
        << tunnels << probed << QStringList{u"Other.example"_s, u"[a-c]x.exampl?"_s, u"*"_s}
        << R"({"target":"BX.example"})"_ba
        << lines({u"Target: bx.example"_s,
                  u"PAC: DIRECT — matches proxy exception \"[a-c]x.exampl?\", so the PAC keeps it off the tunnels."_s})
        << false;
    QTest::newRow("nothing routes it: the proxies that are up")
        << tunnels << probed << QStringList() << R"({"target":"example.com"})"_ba
        << lines({u"Target: example.com"_s, noPattern, proxiesUp, searchHint}) << false;
    // Without listeners the note replaces port states, and the list of up proxies is omitted while
    // the search hint remains.
    QTest::newRow("no probe: unknown states and no list of proxies")
        << tunnels << QString() << QStringList() << R"({"target":"example.com"})"_ba
        << lines({u"Target: example.com"_s, u"Note: lsof failed, so which ports are up is unknown."_s,
                  noPattern, searchHint})
        << false;
    // Minimal lsof field output: 'p' gives the pid, 'c' the command and 'n' the address. Only an
    // ssh process appears, and the expected text carries the app-not-running note.
    QTest::newRow("application not running")
        << tunnels << u"p4711\ncssh\nn*:1080\n"_s << QStringList() << R"({"target":"x.corp.example"})"_ba
        << lines({u"Target: x.corp.example"_s, appNotRunning,
                  u"PAC: SOCKS5 proxy socks5h://127.0.0.1:1080 — pattern \"*.corp.example\" of tunnel \"Corp\", up (ssh pid 4711)"_s})
        << false;
    // The forward with bindPort 0 is not listed. The other matches despite "[FD00::5]" differing
    // in case from the target, and it is printed as written.
    QTest::newRow("bracketed IPv6 matches a bracketed forward target")
        << R"([{"name":"V6","hostname":"h","forwardingRules":[
               {"type":"Local","bindPort":2222,"targetAddress":"[FD00::5]","targetPort":22},
               {"type":"Local","bindPort":0,"targetAddress":"[fd00::5]","targetPort":22}]}])"_ba
        << u"p7\ncssh\nn*:1080\n"_s << QStringList() << R"({"target":"[fd00::5]:22"})"_ba
        << lines({u"Target: [fd00::5]:22"_s, appNotRunning, exactHeading,
                  u"  127.0.0.1:2222 → [FD00::5]:22 — tunnel \"V6\", DOWN (nothing listening)"_s, noPattern})
        << false;
    // Of ports 1080 to 1084, 1080 is disabled, 1082 is held by nc rather than ssh, and 1083 is a
    // Remote rule. That leaves 1081 (S) and 1084 (T).
    QTest::newRow("only enabled SOCKS5 proxies held by ssh are offered")
        << R"([{"name":"S","forwardingRules":[
               {"type":"Dynamic","bindPort":1080,"enabled":false},
               {"type":"Dynamic","bindPort":1081},
               {"type":"Dynamic","bindPort":1082},
               {"type":"Remote","bindPort":1083,"targetAddress":"a","targetPort":1}]},
              {"name":"T","forwardingRules":[{"type":"Dynamic","bindPort":1084}]}])"_ba
        << u"p7\ncssh\nn*:1080\nn*:1081\nn*:1083\nn*:1084\np8\ncnc\nn*:1082\n"_s << QStringList()
        << R"({"target":"example.com"})"_ba
        << lines({u"Target: example.com"_s, appNotRunning, noPattern,
                  u"SOCKS5 proxies that are up, if it's only reachable from a remote network: 1081 (S), 1084 (T)"_s,
                  searchHint})
        << false;
    QTest::newRow("no hosts") << "[]"_ba << probed << QStringList() << R"({"target":"db"})"_ba
                              << lines({u"Target: db"_s, noPattern, searchHint}) << false;

    // The same message covers a missing target, one that is only blanks, and one that is not a
    // JSON string.
    const QString required = u"`target` is required: a hostname, IP, host:port or URL."_s;
    QTest::newRow("target missing") << tunnels << probed << QStringList() << "{}"_ba << required << true;
    QTest::newRow("target blank") << tunnels << probed << QStringList() << R"({"target":"   "})"_ba
                                  << required << true;
    QTest::newRow("target not a string") << tunnels << probed << QStringList() << R"({"target":5432})"_ba
                                         << required << true;
    QTest::newRow("no host in the target")
        << tunnels << probed << QStringList() << R"({"target":" http:// "})"_ba
        << u"Couldn't read a hostname from 'http://'. Pass a hostname, IP, host:port or URL."_s << true;
}

void TestFindRoute::answers()
{
    QFETCH(QByteArray, hosts);
    QFETCH(QString, lsof);
    QFETCH(QStringList, exceptions);
    QFETCH(QByteArray, arguments);
    QFETCH(QString, expected);
    QFETCH(bool, fails);

    // A fresh Snapshot per row, so listeners stay unset when lsof is null.
    Snapshot snapshot;
    const auto decoded = HostJson::decodeList(hosts);
    // A malformed host fixture fails here rather than surfacing as a confusing text mismatch.
    QVERIFY(decoded);
    snapshot.hosts = *decoded;
    snapshot.exceptions = exceptions;
    if (!lsof.isNull())
        snapshot.listeners = PortProbe::parse(lsof);

    QString text;
    bool failed = false;
    try {
        // An argument that is not valid JSON gives an empty object, which findRoute treats like a
        // missing target.
        text = MCPTools::findRoute(snapshot, QJsonDocument::fromJson(arguments).object());
    } catch (const ToolError &error) {
        text = error.description();
        failed = true;
    }
    // Prints the actual multi-line text unescaped before the comparison. QCOMPARE alone would show
    // it on one line with escapes.
    if (text != expected)
        qWarning().noquote() << "got:\n" << text;
    // Compared before the failure flag, so an unexpected ToolError shows its description in the
    // mismatch.
    QCOMPARE(text, expected);
    QCOMPARE(failed, fails);
}

// Runs without a GUI application object; the tests use only core Qt classes.
QTEST_GUILESS_MAIN(TestFindRoute)
#include "tst_findroute.moc"
