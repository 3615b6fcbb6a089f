/*
 * Tests CoreTunnelImporter, which reads a .coretunnel JSON backup and turns each profile into an
 * SSHHost. conversion picks one profile from a fixture file and compares it with an expected host
 * built on the converted() defaults; the comparison goes through the stored JSON, with ids copied
 * from the actual host because each import makes new ones. decodeOutcome checks which raw
 * documents decode and how many profiles they give, with -1 for a refused document. fileErrors
 * checks the error kind and wording for files that can't be read, and idsAreFresh checks that two
 * imports of one file share no ids.
 */
#include "model/HostJson.h"
#include "sync/CoreTunnelImporter.h"
#include "support/TestHome.h"

#include <QDir>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

// Registered so that a test data column can hold an SSHHost.
Q_DECLARE_METATYPE(SSHHost)

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(FERROBAY_TEST_DATA) + u"/sync/data/"_s + name;
}

// What every converted profile starts from.
SSHHost converted(const QString &name, const QString &hostname)
{
    SSHHost host;
    host.name = name;
    host.hostname = hostname;
    // Profiles start with auto-connect off and no session request; rows change only what their
    // profile sets.
    host.connectOnStartup = false;
    host.noSessionRequest = true;
    return host;
}

ForwardingRule rule(ForwardingType type, const QString &bindAddress, qint64 bindPort,
                    const QString &targetAddress, qint64 targetPort, bool enabled = true)
{
    ForwardingRule r;
    r.type = type;
    r.bindAddress = bindAddress;
    r.bindPort = bindPort;
    r.targetAddress = targetAddress;
    r.targetPort = targetPort;
    r.enabled = enabled;
    return r;
}

// Ids are fresh on every conversion; everything else is compared as the stored JSON.
QByteArray comparable(SSHHost host, const SSHHost &idsFrom)
{
    // Ids are copied only for rules present in both lists, so a differing rule count still shows
    // up as a JSON difference.
    host.id = idsFrom.id;
    for (qsizetype i = 0; i < host.forwardingRules.size() && i < idsFrom.forwardingRules.size(); ++i)
        host.forwardingRules[i].id = idsFrom.forwardingRules[i].id;
    // Comparing the encoded JSON checks exactly the fields HostJson stores.
    return QJsonDocument(HostJson::encode(host)).toJson();
}

} // namespace

class TestCoreTunnelImporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    void conversion_data();
    void conversion();
    void idsAreFresh();
    void decodeOutcome_data();
    void decodeOutcome();
    void fileErrors_data();
    void fileErrors();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestCoreTunnelImporter::conversion_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("profile");
    QTest::addColumn<SSHHost>("expected");

    // Profile 0: a numeric address keeps the port and user from the file.
    SSHHost h = converted(u"IP"_s, u"10.1.2.3"_s);
    h.port = 2222;
    h.username = u"ops"_s;
    QTest::newRow("ip address takes port and user") << u"addresses.coretunnel"_s << 0 << h;

    // "devbox" has no dot, no colon and no leading digit, so it becomes an ssh config alias and
    // the file's port and user are not set.
    h = converted(u"Alias"_s, u"devbox"_s);
    h.useSSHConfigAlias = true;
    QTest::newRow("bare name is an ssh config alias, port and user unused") << u"addresses.coretunnel"_s << 1 << h;

    QTest::newRow("dotted name, port and user absent")
        << u"addresses.coretunnel"_s << 2 << converted(u"Domain"_s, u"db.example.com"_s);

    // The colon marks "fe80::1" as a real address, so its port is kept; a null user leaves the
    // username empty.
    h = converted(u"IPv6"_s, u"fe80::1"_s);
    h.port = 2200;
    QTest::newRow("colon makes a real address, null user is absent") << u"addresses.coretunnel"_s << 3 << h;

    h = converted(u"Digit first"_s, u"1host"_s);
    h.username = u"u"_s;
    QTest::newRow("leading digit makes a real address") << u"addresses.coretunnel"_s << 4 << h;

    // An empty address still gives a host, with port and user set and the hostname left for the
    // user to fill in.
    h = converted(u"No address"_s, QString());
    h.port = 2022;
    h.username = u"u"_s;
    QTest::newRow("empty address stays a plain host to complete") << u"addresses.coretunnel"_s << 5 << h;

    h = converted(u"Not a number"_s, u"a.example"_s);
    h.serverAliveCountMax = 5;
    QTest::newRow("option that is not a number keeps the default") << u"options.coretunnel"_s << 0 << h;

    // A negative count is taken as it stands; the importer applies no range check to these values.
    h = converted(u"Signs"_s, u"a.example"_s);
    h.serverAliveInterval = 15;
    h.serverAliveCountMax = -2;
    QTest::newRow("options with a sign") << u"options.coretunnel"_s << 1 << h;

    QTest::newRow("empty and other options are dropped")
        << u"options.coretunnel"_s << 2 << converted(u"Others dropped"_s, u"a.example"_s);

    // Values that overflow or carry padding leave both options at their defaults instead of being
    // partly parsed.
    QTest::newRow("overflowing or padded option values keep the defaults")
        << u"options.coretunnel"_s << 3 << converted(u"Too large"_s, u"a.example"_s);

    h = converted(u"Key and startup"_s, u"a.example"_s);
    h.connectOnStartup = true;
    h.identityFile = u"~/.ssh/id_ed25519"_s;
    QTest::newRow("identity file and auto-connect, unknown keys ignored") << u"options.coretunnel"_s << 4 << h;

    QTest::newRow("empty identity file") << u"options.coretunnel"_s << 5 << converted(u"Empty key"_s, u"a.example"_s);

    h = converted(u"Rules"_s, u"gw.example"_s);
    h.forwardingRules = {
        rule(ForwardingType::Local, QString(), 8080, u"db"_s, 5432),
        rule(ForwardingType::Remote, u"0.0.0.0"_s, 9000, u"localhost"_s, 22, false),
        rule(ForwardingType::Dynamic, QString(), 1080, QString(), 0),
        rule(ForwardingType::Dynamic, QString(), 1081, QString(), 0),
        rule(ForwardingType::Local, QString(), 0, u"first"_s, 0),
        rule(ForwardingType::Local, QString(), 0, QString(), 0),
    };
    QTest::newRow("rule types by any case, unknown is dynamic, target host as fallback")
        << u"forwardings.coretunnel"_s << 0 << h;

    // A name with "../" is stored verbatim; the importer does not treat the name as a path.
    QTest::newRow("names are kept as they are, slashes too")
        << u"hostile.coretunnel"_s << 0 << converted(u"../../../../tmp/escape"_s, u"x.example"_s);
}

void TestCoreTunnelImporter::conversion()
{
    QFETCH(QString, file);
    QFETCH(int, profile);
    QFETCH(SSHHost, expected);

    ImportError error;
    const auto hosts = CoreTunnelImporter::importHosts(fixture(file), &error);
    // On failure the error's description becomes the failure message.
    QVERIFY2(hosts, qPrintable(error.description()));
    // Checked before at(), so a file with fewer profiles fails the test instead of indexing past
    // the end.
    QVERIFY(profile < hosts->size());
    const SSHHost &actual = hosts->at(profile);
    // The expected ids come from actual, so only the other stored fields can differ.
    QCOMPARE(QJsonDocument(HostJson::encode(actual)).toJson(), comparable(expected, actual));
}

void TestCoreTunnelImporter::idsAreFresh()
{
    const auto first = CoreTunnelImporter::importHosts(fixture(u"forwardings.coretunnel"_s));
    const auto second = CoreTunnelImporter::importHosts(fixture(u"forwardings.coretunnel"_s));
    QVERIFY(first && second);
    QSet<QUuid> ids{first->first().id, second->first().id};
    for (const auto *hosts : {&*first, &*second}) {
        for (const ForwardingRule &r : hosts->first().forwardingRules)
            ids.insert(r.id);
    }
    // Each import gives one host with six rules: 2 host ids plus 2 × 6 rule ids make 14 distinct
    // values, so no id repeats within or across the two imports.
    QCOMPARE(ids.size(), 2 + 2 * 6);
    QVERIFY(!ids.contains(QUuid()));
}

void TestCoreTunnelImporter::decodeOutcome_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("profiles"); // -1: the file is refused

    // The decode rows: optional fields may be null, but a wrong type anywhere, even in one profile
    // of several, refuses the whole file.
    QTest::newRow("no profiles") << R"({"profiles":[]})"_ba << 0;
    QTest::newRow("null optionals") << R"({"profiles":[{"name":"a","address":"b","port":null,"forwardings":null}]})"_ba << 1;
    // A port of 22.0 is a whole number and accepted, while 22.5 and 1e300 are refused.
    QTest::newRow("whole-number port written as a float") << R"({"profiles":[{"name":"a","address":"b","port":22.0}]})"_ba << 1;
    QTest::newRow("profiles missing") << R"({"hosts":[]})"_ba << -1;
    QTest::newRow("top level array") << R"([{"name":"a","address":"b"}])"_ba << -1;
    QTest::newRow("profiles as object") << R"({"profiles":{}})"_ba << -1;
    QTest::newRow("name missing") << R"({"profiles":[{"address":"b"}]})"_ba << -1;
    QTest::newRow("address null") << R"({"profiles":[{"name":"a","address":null}]})"_ba << -1;
    QTest::newRow("port as string") << R"({"profiles":[{"name":"a","address":"b","port":"22"}]})"_ba << -1;
    QTest::newRow("fractional port") << R"({"profiles":[{"name":"a","address":"b","port":22.5}]})"_ba << -1;
    QTest::newRow("port beyond 64 bits") << R"({"profiles":[{"name":"a","address":"b","port":1e300}]})"_ba << -1;
    QTest::newRow("autoConnect as number") << R"({"profiles":[{"name":"a","address":"b","autoConnect":1}]})"_ba << -1;
    QTest::newRow("option value as number") << R"({"profiles":[{"name":"a","address":"b","options":{"ServerAliveInterval":30}}]})"_ba << -1;
    QTest::newRow("forwarding without type") << R"({"profiles":[{"name":"a","address":"b","forwardings":[{"bindPort":1}]}]})"_ba << -1;
    QTest::newRow("forwarding as string") << R"({"profiles":[{"name":"a","address":"b","forwardings":["L 1:b:2"]}]})"_ba << -1;
    QTest::newRow("one bad profile fails all") << R"({"profiles":[{"name":"a","address":"b"},{"name":7,"address":"c"}]})"_ba << -1;
    QTest::newRow("truncated") << R"({"profiles":[{"name":"a","addr)"_ba << -1;
    // 200000 opening brackets never closed: the parser must refuse the nesting depth instead of
    // recursing until the stack overflows.
    QTest::newRow("deep nesting is refused, not a crash")
        << QByteArray(R"({"profiles":[{"name":"a","address":"b","x":)") + QByteArray(200000, '[') << -1;
}

void TestCoreTunnelImporter::decodeOutcome()
{
    QFETCH(QByteArray, json);
    QFETCH(int, profiles);
    const auto backup = CoreTunnelImporter::decode(json);
    // A refused document maps to -1, so success and failure fit in one int column.
    QCOMPARE(backup ? int(backup->profiles.size()) : -1, profiles);
}

void TestCoreTunnelImporter::fileErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("description");

    QTest::newRow("not json") << fixture(u"not-json.coretunnel"_s) << int(ImportError::InvalidFile)
                              << u"Could not read the .coretunnel file."_s;
    QTest::newRow("missing file") << u"/nonexistent/backup.coretunnel"_s << int(ImportError::UnreadableFile)
                                  << u"The file does not exist."_s;
    // The test data folder is a directory, which importHosts reports as UnreadableFile with its
    // own wording.
    QTest::newRow("a folder") << QStringLiteral(FERROBAY_TEST_DATA) << int(ImportError::UnreadableFile)
                              << u"This is not a regular file."_s;
}

void TestCoreTunnelImporter::fileErrors()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    QFETCH(QString, description);

    ImportError error;
    QVERIFY(!CoreTunnelImporter::importHosts(path, &error));
    QCOMPARE(int(error.kind), kind);
    QCOMPARE(error.description(), description);
    // The empty fixture imports as an empty list, not as a failure, so no profiles stays distinct
    // from an error.
    QCOMPARE(CoreTunnelImporter::importHosts(fixture(u"empty.coretunnel"_s)), QList<SSHHost>());
}

QTEST_GUILESS_MAIN(TestCoreTunnelImporter)
#include "tst_coretunnelimporter.moc"
