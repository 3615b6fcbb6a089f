/*
 * Checks the text that MCPTools::listTunnels returns for the list_tunnels tool. A table of host
 * lists, probe outputs and JSON arguments is run through HostJson::decodeList, PortProbe::parse
 * and listTunnels, and each whole answer is compared with expected lines that answer() assembles
 * from fixed per-host blocks. A second test builds random snapshots and compares listTunnels with
 * renderedAnew, which rebuilds the answer by calling MCPTools::render for each host on every call.
 * Any lines that listTunnels prepares ahead must therefore give the same text. A null probe string
 * means no probe ran, so snapshot.listeners keeps its default value.
 */
#include "mcp/MCPTools.h"
#include "mcp/PortProbe.h"
#include "model/HostJson.h"

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include "TestHome.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Reads a named file under mcp/data/ through TestHome's testData.
QByteArray fixture(const QString &name)
{
    return testData(u"mcp/data/"_s + name);
}

// The host list and the probe output for it are read once, during static initialisation, and
// shared by every row that uses the fixture hosts.
const QByteArray tunnels = fixture(u"tunnels.json"_s);
const QString probed = QString::fromUtf8(fixture(u"lsof-tunnels.txt"_s));

// Expected block for the Prod DB host under the probe fixture: the header carries the host state,
// and each rule gets one line with its own verdict.
const QStringList prodDb{
    u"Prod DB — PARTLY UP — ssh deploy@bastion:22 via jump1  [tags: prod, db]"_s,
    u"  Local  127.0.0.1:15432 → db.internal:5432  up (ssh pid 4711)"_s,
    u"  Local  127.0.0.1:16432 → DB.internal:6432  BLOCKED (port held by docker pid 4, nginx pid 812, not a tunnel)"_s,
    u"  Local  127.0.0.1:15433 → localhost:5432  disabled"_s,
};
const QStringList corp{
    u"Corp — UP — ssh gw.corp.example:2222"_s,
    u"  SOCKS5  socks5h://127.0.0.1:1080  up (ssh pid 4711)"_s,
    u"          PAC routes: *.internal, 10.20.*, *.corp.example"_s,
    u"  Remote  server 9000 → localhost:3000 on this computer  binds on the SSH server, not checked"_s,
};
const QStringList lab{
    u"Lab — DOWN — ssh lab (alias from ~/.ssh/config)"_s,
    u"  SOCKS5  socks5h://[::1]:1081  DOWN (nothing listening)"_s,
    u"          PAC routes: grafana.internal"_s,
    u"  Local  127.0.0.1:8080 → web.lab:0  incomplete, not passed to ssh"_s,
    u"  Remote  server 0.0.0.0:9001 → localhost:3001 on this computer  binds on the SSH server, not checked"_s,
};
// A host with neither an SSH host nor rules still gets a header and a placeholder line.
const QStringList empty{
    u"Empty — no local ports — no SSH host set"_s,
    u"  (no forwarding rules)"_s,
};
// The four fixture hosts when no probe ran. Every up or down verdict becomes "state unknown",
// while disabled, incomplete and Remote lines keep their wording. The empty separators are already
// inside, so it is passed to answer() as one block.
const QStringList everyHostUnknown{
    u"Prod DB — state unknown — ssh deploy@bastion:22 via jump1  [tags: prod, db]"_s,
    u"  Local  127.0.0.1:15432 → db.internal:5432  state unknown"_s,
    u"  Local  127.0.0.1:16432 → DB.internal:6432  state unknown"_s,
    u"  Local  127.0.0.1:15433 → localhost:5432  disabled"_s,
    u""_s,
    u"Corp — state unknown — ssh gw.corp.example:2222"_s,
    u"  SOCKS5  socks5h://127.0.0.1:1080  state unknown"_s,
    u"          PAC routes: *.internal, 10.20.*, *.corp.example"_s,
    u"  Remote  server 9000 → localhost:3000 on this computer  binds on the SSH server, not checked"_s,
    u""_s,
    u"Lab — state unknown — ssh lab (alias from ~/.ssh/config)"_s,
    u"  SOCKS5  socks5h://[::1]:1081  state unknown"_s,
    u"          PAC routes: grafana.internal"_s,
    u"  Local  127.0.0.1:8080 → web.lab:0  incomplete, not passed to ssh"_s,
    u"  Remote  server 0.0.0.0:9001 → localhost:3001 on this computer  binds on the SSH server, not checked"_s,
    u""_s,
    u"Empty — no local ports — no SSH host set"_s,
    u"  (no forwarding rules)"_s,
};

// The count covers every configured host, whatever the query or upOnly filter, so rows with
// filters reuse it unchanged.
const QString summary = u"4 tunnels configured, 2 with local ports up."_s;
const QString lsofFailed = u"Note: lsof failed, so which ports are up is unknown."_s;
const QString appNotRunning =
    u"Note: the Ferrobay app doesn't appear to be running — no tunnel comes up until the user opens it."_s;

// The lines of an answer: the head lines, then each block after an empty line.
QString answer(const QStringList &head, const QList<QStringList> &blocks = {})
{
    // Example: answer({summary}, {corp}) yields the summary, an empty line, then Corp's four
    // lines, joined by '\n' with no trailing newline.
    QStringList lines = head;
    for (const QStringList &block : blocks)
        lines << QString() << block;
    return lines.join(u'\n');
}

} // namespace

class TestListTunnels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void preparedLinesMatchRenderingAnew();
};

// One row per scenario: host JSON, raw probe text, tool arguments as JSON, and the exact answer.
void TestListTunnels::answers_data()
{
    QTest::addColumn<QByteArray>("hosts");
    QTest::addColumn<QString>("lsof"); // null: the probe could not run
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QString>("expected");

    QTest::newRow("every host") << tunnels << probed << "{}"_ba
                                << answer({summary}, {prodDb, corp, lab, empty});
    // The query is trimmed and matched without regard to case; the "LAB" row below shows that the
    // echoed key is lowercased.
    QTest::newRow("query matches tags in any case, trimmed")
        << tunnels << probed << R"({"query":"  PROD "})"_ba << answer({summary}, {prodDb});
    QTest::newRow("query matches a local port") << tunnels << probed << R"({"query":"1080"})"_ba
                                                << answer({summary}, {corp});
    QTest::newRow("query matches a Remote rule's port")
        << tunnels << probed << R"({"query":"9001"})"_ba << answer({summary}, {lab});
    QTest::newRow("query matches PAC pattern text") << tunnels << probed << R"({"query":"Grafana"})"_ba
                                                    << answer({summary}, {lab});
    // "jump1" is visible in the Prod DB header but matches nothing, so the searched text leaves
    // out user names and jump hosts.
    QTest::newRow("query ignores user names and jump hosts")
        << tunnels << probed << R"({"query":"jump1"})"_ba
        << answer({summary, u"No tunnels match 'jump1'"_s});
    QTest::newRow("blank query is no query") << tunnels << probed << R"({"query":" \t "})"_ba
                                             << answer({summary}, {prodDb, corp, lab, empty});
    // A non-string query and a non-boolean upOnly are treated as absent rather than rejected.
    QTest::newRow("ill-typed arguments fall back to their defaults")
        << tunnels << probed << R"({"query":5,"upOnly":"yes"})"_ba
        << answer({summary}, {prodDb, corp, lab, empty});
    QTest::newRow("only hosts with a port up") << tunnels << probed << R"({"upOnly":true})"_ba
                                               << answer({summary}, {prodDb, corp});
    QTest::newRow("query and ports up, no match")
        << tunnels << probed << R"({"query":"LAB","upOnly":true})"_ba
        << answer({summary, u"No tunnels match 'lab' with ports up"_s});
    // With no probe, the up count is 0 and the lsof note follows the summary.
    QTest::newRow("no probe") << tunnels << QString() << "{}"_ba
                              << answer({u"4 tunnels configured, 0 with local ports up."_s, lsofFailed},
                                        {everyHostUnknown});
    // With no probe and upOnly, no host can qualify, so only the no-match line follows the notes.
    QTest::newRow("no probe, ports up")
        << tunnels << QString() << R"({"upOnly":true})"_ba
        << answer({u"4 tunnels configured, 0 with local ports up."_s, lsofFailed,
                   u"No tunnels match with ports up"_s});
    // The probe lists a single ssh process on port 1080. Corp is UP and counted, the other hosts
    // are filtered out by the query but still enter the total of four, and the app-not-running
    // note follows the summary.
    QTest::newRow("application not running; the count covers unmatched hosts too")
        << tunnels << u"p4711\ncssh\nn127.0.0.1:1080\n"_s << R"({"query":"corp"})"_ba
        << answer({u"4 tunnels configured, 1 with local ports up."_s, appNotRunning},
                  {{u"Corp — UP — ssh gw.corp.example:2222"_s, corp.at(1), corp.at(2), corp.at(3)}});
    // With no hosts, the single fixed line is returned whatever the query.
    QTest::newRow("no hosts") << "[]"_ba << probed << R"({"query":"x"})"_ba
                              << u"No tunnels are configured in Ferrobay."_s;
    QTest::newRow("one host; where to connect for each bind address")
        << R"([{"name":"Solo","hostname":"h","forwardingRules":[
                {"type":"Local","bindAddress":" LOCALHOST ","bindPort":5000,"targetAddress":"x","targetPort":1},
                {"type":"Local","bindAddress":"[::1]","bindPort":5001,"targetAddress":"x","targetPort":2},
                {"type":"Dynamic","bindAddress":"*","bindPort":5002,"pacPatterns":" \n "},
                {"type":"Local","bindAddress":"192.168.1.5","bindPort":5003,"targetAddress":"x","targetPort":3},
                {"type":"Local","bindAddress":"fd00::1","bindPort":5004,"targetAddress":"x","targetPort":4}]}])"_ba
        << u""_s << "{}"_ba
        << answer({u"1 tunnel configured, 0 with local ports up."_s, appNotRunning},
                  {{u"Solo — DOWN — ssh h:22"_s,
                    u"  Local  127.0.0.1:5000 → x:1  DOWN (nothing listening)"_s,
                    u"  Local  [::1]:5001 → x:2  DOWN (nothing listening)"_s,
                    u"  SOCKS5  socks5h://127.0.0.1:5002  DOWN (nothing listening)"_s,
                    u"  Local  192.168.1.5:5003 → x:3  DOWN (nothing listening)"_s,
                    u"  Local  [fd00::1]:5004 → x:4  DOWN (nothing listening)"_s}});
}

void TestListTunnels::answers()
{
    QFETCH(QByteArray, hosts);
    QFETCH(QString, lsof);
    QFETCH(QByteArray, arguments);
    QFETCH(QString, expected);

    Snapshot snapshot;
    // The decoded value is checked before it is dereferenced, so malformed host JSON fails the
    // row.
    const auto decoded = HostJson::decodeList(hosts);
    QVERIFY(decoded);
    snapshot.hosts = *decoded;
    // Null versus empty matters: only a null string skips parsing, which leaves the listeners
    // unset, as when the probe could not run.
    if (!lsof.isNull())
        snapshot.listeners = PortProbe::parse(lsof);
    // Invalid or non-object argument JSON gives an empty object, the same as "{}".
    const QString text = MCPTools::listTunnels(snapshot, QJsonDocument::fromJson(arguments).object());
    // The text is printed without quoting, so a mismatching multi-line answer stays readable next
    // to QCOMPARE's escaped output.
    if (text != expected)
        qWarning().noquote() << "got:\n" << text;
    QCOMPARE(text, expected);
}

// The answer rendered host by host with MCPTools::render(), every call anew.
QString renderedAnew(const Snapshot &snapshot, const QString &key, bool upOnly)
{
    // Must return the same line as listTunnels for an empty host list, ignoring key and upOnly.
    if (snapshot.hosts.isEmpty())
        return u"No tunnels are configured in Ferrobay."_s;
    // hasPortUp's bool adds 0 or 1, so upCount counts hosts rather than ports.
    qsizetype upCount = 0;
    for (const SSHHost &host : snapshot.hosts)
        upCount += snapshot.hasPortUp(host);
    const auto total = snapshot.hosts.size();
    // The plural depends on the total: 1 gives "1 tunnel configured", and 4 gives "4 tunnels
    // configured".
    QStringList lines{QString::number(total) + u" tunnel"_s + (total == 1 ? QString() : u"s"_s)
                      + u" configured, "_s + QString::number(upCount) + u" with local ports up."_s};
    if (auto note = snapshot.appNote())
        lines.append(*note);
    bool anyMatch = false;
    for (const SSHHost &host : snapshot.hosts) {
        // The key must already be trimmed and lowercased by the caller, because it goes straight
        // into contains() on searchText.
        if ((upOnly && !snapshot.hasPortUp(host)) || (!key.isEmpty() && !MCPTools::searchText(host).contains(key)))
            continue;
        anyMatch = true;
        lines.append(QString());
        lines += MCPTools::render(host, snapshot);
    }
    // Only reachable with a filter: without a key and without upOnly every host passes. Example:
    // key "lab" with upOnly gives "No tunnels match 'lab' with ports up".
    if (!anyMatch) {
        QStringList qualifiers;
        if (!key.isEmpty())
            qualifiers.append(u'\'' + key + u'\'');
        if (upOnly)
            qualifiers.append(u"with ports up"_s);
        lines.append(u"No tunnels match "_s + qualifiers.join(u' '));
    }
    return lines.join(u'\n');
}

// The answer built from lines prepared once per host list is the one rendered anew, for random
// hosts, rules, probes and queries.
void TestListTunnels::preparedLinesMatchRenderingAnew()
{
    // A fixed seed makes the 300 rounds repeat exactly, so a failure can be reproduced.
    QRandomGenerator random(99);
    auto pick = [&random](const QStringList &options) { return options.at(random.bounded(int(options.size()))); };
    // Every string field draws from these values: null, blank, wildcards, IPv6 with and without
    // brackets, the header's dash separator, newline-separated PAC patterns, commas and non-ASCII
    // text.
    const QStringList texts{QString(), u"a"_s, u" \t"_s, u"db.internal"_s, u"localhost"_s, u"*"_s, u"::1"_s,
                            u"[::1]"_s, u"0.0.0.0"_s, u"Zürich — x"_s, u"*.a\n10.*\n"_s, u"a,b"_s, u"no local ports"_s};
    for (int round = 0; round < 300; ++round) {
        Snapshot snapshot;
        // Zero to four hosts, so the empty-list answer is also compared.
        for (int h = random.bounded(5); h > 0; --h) {
            SSHHost host;
            host.name = pick(texts);
            host.tags = pick(texts);
            host.hostname = pick(texts);
            host.username = pick(texts);
            host.proxyJump = pick(texts);
            host.useSSHConfigAlias = random.bounded(4) == 0;
            for (int r = random.bounded(4); r > 0; --r) {
                ForwardingRule rule;
                // Casts 0 to 2 to ForwardingType, covering each rule type the random values reach.
                rule.type = ForwardingType(random.bounded(3));
                rule.bindAddress = pick(texts);
                // Ports are 0 or 1000 to 1003, the same range the random probe listens on, so up,
                // down and missing ports all occur.
                rule.bindPort = random.bounded(4) == 0 ? 0 : 1000 + random.bounded(4);
                rule.targetAddress = pick(texts);
                rule.targetPort = random.bounded(3);
                rule.enabled = random.bounded(5) != 0;
                rule.pacPatterns = pick(texts);
                host.forwardingRules.append(rule);
            }
            snapshot.hosts.append(host);
        }
        // About one round in five leaves the listeners unset, exercising the unknown-state path.
        if (random.bounded(5) != 0) {
            QString lsof;
            for (int port = 1000; port < 1004; ++port) {
                // Each port may get a listener with a random pid under one of three command names,
                // so some ports are held by ssh and others by unrelated processes.
                if (random.bounded(2))
                    lsof += u"p%1\nc%2\nn127.0.0.1:%3\n"_s.arg(random.bounded(100))
                                .arg(pick({u"ssh"_s, u"nginx"_s, u"ferrobay"_s})).arg(port);
            }
            // Half the time a further listener appears under the app's command name, on a port
            // outside the rule range.
            if (random.bounded(2))
                lsof += u"p9\ncferrobay\nn127.0.0.1:18087\n"_s;
            snapshot.listeners = PortProbe::parse(lsof);
        }
        // Keys are lowercase or empty, so renderedAnew's plain contains() sees the same key as
        // listTunnels' normalised query. "100" matches the 1000 to 1003 port text.
        const QString key = pick({QString(), u"a"_s, u"100"_s, u"zürich"_s});
        const bool upOnly = random.bounded(3) == 0;
        QJsonObject arguments;
        if (!key.isEmpty())
            arguments.insert("query"_L1, key);
        if (upOnly)
            arguments.insert("upOnly"_L1, true);
        // The arguments mirror key and upOnly exactly, so both paths filter the same way.
        QCOMPARE(MCPTools::listTunnels(snapshot, arguments), renderedAnew(snapshot, key, upOnly));
    }
}

QTEST_GUILESS_MAIN(TestListTunnels)
#include "tst_listtunnels.moc"
