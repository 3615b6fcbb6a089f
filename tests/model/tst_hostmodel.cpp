/*
 * Checks how SSH hosts and forwarding rules are read from and written to JSON by HostJson, and how
 * a rule turns into ssh arguments, using Qt Test. Each slot ending in _data builds a table of
 * rows, and QTest runs the slot of the same name without that suffix once per row. The tests pin
 * down several behaviours: the defaults used for missing keys, which malformed inputs make the
 * whole list fail, how comma-separated PAC patterns are rewritten as lines, and that encoding then
 * decoding keeps every field, even at 64-bit limits.
 */
#include "model/HostJson.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// QTest runs the private slots in the order they are declared, and pairs each *_data slot with the
// slot of the same base name.
class TestHostModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyObjectsTakeDefaults();
    void decodeOutcome_data();
    void decodeOutcome();
    void pacPatternMigration_data();
    void pacPatternMigration();
    void roundTripKeepsEverything();
    void encodingWritesEveryKey();
    void pacPatternList();
    void ruleArguments_data();
    void ruleArguments();
};

// An empty host object and an empty rule object must both decode, with every field taken from its
// default. A missing id is generated rather than left null.
void TestHostModel::emptyObjectsTakeDefaults()
{
    // decodeList returns an optional that is empty on any failure, so this QVERIFY guards the
    // dereferences below.
    const auto hosts = HostJson::decodeList(QByteArray("[{}]"));
    QVERIFY(hosts);
    QCOMPARE(hosts->size(), 1);
    const SSHHost &h = hosts->first();
    QVERIFY(!h.id.isNull());
    QCOMPARE(h.name, u"Unnamed"_s);
    QCOMPARE(h.port, 22);
    QVERIFY(h.noSessionRequest);
    QVERIFY(h.connectOnStartup);
    QVERIFY(!h.useSSHConfigAlias);
    QVERIFY(!h.compression);
    QVERIFY(!h.strictHostKeyChecking);
    QCOMPARE(h.authMethod, AuthMethod::Key);
    QCOMPARE(h.serverAliveInterval, 60);
    QCOMPARE(h.serverAliveCountMax, 3);
    QCOMPARE(h.connectTimeout, 30);
    QVERIFY(h.forwardingRules.isEmpty());

    // decodeRule takes a QJsonObject directly, so a rule can be checked without wrapping it in a
    // host and a list.
    const auto rule = HostJson::decodeRule(QJsonObject());
    QVERIFY(rule);
    QCOMPARE(rule->type, ForwardingType::Local);
    QVERIFY(rule->enabled);
    QCOMPARE(rule->bindPort, 0);
    QCOMPARE(rule->targetPort, 0);
    QVERIFY(rule->bindAddress.isEmpty() && rule->targetAddress.isEmpty() && rule->pacPatterns.isEmpty());

    // Without stored ids, every load invents new ones.
    QVERIFY(HostJson::decodeList(QByteArray("[{}]"))->first().id != h.id);
}

// Each row pairs raw bytes with whether decodeList must succeed. One bad host or rule anywhere
// fails the whole list instead of being skipped, as the rows with a valid {} in first place show.
void TestHostModel::decodeOutcome_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");

    // A null value is treated like a missing key. A value of the wrong JSON type (a string port, a
    // fraction, a number for a bool) is an error.
    QTest::newRow("null port takes the default") << R"([{"port":null}])"_ba << true;
    QTest::newRow("unknown keys are ignored") << R"([{"colour":"red","name":"a"}])"_ba << true;
    QTest::newRow("any key order") << R"([{"port":1,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"x"}])"_ba << true;
    QTest::newRow("port as string fails the list") << R"([{},{"port":"22"}])"_ba << false;
    QTest::newRow("fractional port fails") << R"([{"port":22.5}])"_ba << false;
    // Rule types and auth methods must match their written names exactly, case included.
    QTest::newRow("lower-case rule type fails the list") << R"([{},{"forwardingRules":[{"type":"local"}]}])"_ba << false;
    QTest::newRow("known rule types") << R"([{"forwardingRules":[{"type":"Local"},{"type":"Remote"},{"type":"Dynamic"}]}])"_ba << true;
    QTest::newRow("unknown auth method fails") << R"([{"authMethod":"ssh key"}])"_ba << false;
    QTest::newRow("password auth") << R"([{"authMethod":"Password"}])"_ba << true;
    QTest::newRow("bool as number fails") << R"([{"compression":1}])"_ba << false;
    QTest::newRow("name as number fails") << R"([{"name":7}])"_ba << false;
    QTest::newRow("rules as object fails") << R"([{"forwardingRules":{}}])"_ba << false;
    QTest::newRow("host as string fails") << R"(["host"])"_ba << false;
    // Ids must be bare hyphenated UUID text, in either case. Braces, trailing text or a number
    // fail, while the nil UUID is accepted like any other value.
    QTest::newRow("bad uuid fails") << R"([{"id":"not-a-uuid"}])"_ba << false;
    QTest::newRow("lower-case uuid") << R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff"}])"_ba << true;
    QTest::newRow("nil uuid") << R"([{"id":"00000000-0000-0000-0000-000000000000"}])"_ba << true;
    QTest::newRow("braced uuid fails") << R"([{"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}])"_ba << false;
    QTest::newRow("uuid with trailing text fails") << R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FFx"}])"_ba << false;
    QTest::newRow("uuid as number fails") << R"([{"id":7}])"_ba << false;
    // The top level must be an array; an object that wraps the list is rejected.
    QTest::newRow("top level object fails") << R"({"hosts":[]})"_ba << false;
    QTest::newRow("truncated file fails") << R"([{"name":"a"},{"na)"_ba << false;
    QTest::newRow("empty list") << "[]"_ba << true;
    // A hundred thousand unclosed brackets must give an empty optional rather than a crash. The
    // input is also never closed, so it cannot be valid.
    QTest::newRow("deep nesting is refused, not a crash") << QByteArray(100000, '[') << false;
}

// Only success or failure is compared here, not the decoded content.
void TestHostModel::decodeOutcome()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QCOMPARE(HostJson::decodeList(json).has_value(), decodes);
}

// Stored pacPatterns with a comma but no line feed are read as the comma-separated form. The text
// is split on commas, each part is trimmed, empty parts are dropped and the rest are joined by
// line feeds. For example, "*.corp, intranet,," splits into "*.corp", " intranet", "", "" and
// becomes "*.corp\nintranet".
void TestHostModel::pacPatternMigration_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("comma list becomes lines") << u"*.corp, intranet,,"_s << u"*.corp\nintranet"_s;
    // Any line feed means the text is already in line form, so it is kept verbatim, commas
    // included.
    QTest::newRow("commas with a line feed stay") << u"a,b\nc"_s << u"a,b\nc"_s;
    // Only blank parts remain, so the result is an empty string.
    QTest::newRow("lone comma becomes empty") << u" , "_s << QString();
    QTest::newRow("tabs are trimmed") << u"\ta\t,\tb"_s << u"a\nb"_s;
    // Without a comma nothing is trimmed, so leading and trailing blanks survive decoding.
    QTest::newRow("no comma stays") << u"  a  "_s << u"  a  "_s;
}

void TestHostModel::pacPatternMigration()
{
    QFETCH(QString, stored);
    QFETCH(QString, decoded);
    const auto rule = HostJson::decodeRule(QJsonObject{{u"pacPatterns"_s, stored}});
    QVERIFY(rule);
    QCOMPARE(rule->pacPatterns, decoded);
}

// Every field is set away from its default, so equality after encode and decode shows that nothing
// was lost or rounded.
void TestHostModel::roundTripKeepsEverything()
{
    SSHHost host;
    host.name = u"Office DB ✓"_s;
    host.tags = u"prod eu"_s;
    host.hostname = u"db.example"_s;
    host.port = 9007199254740993; // 2^53 + 1 is not representable as a double
    host.username = u"ops"_s;
    host.noSessionRequest = false;
    host.connectOnStartup = false;
    host.useSSHConfigAlias = true;
    host.proxyJump = u"jump"_s;
    host.authMethod = AuthMethod::Password;
    host.identityFile = u"~/.ssh/id"_s;
    // The qint64 limits would be damaged by any pass through double, so they must survive the
    // codec exactly.
    host.serverAliveInterval = std::numeric_limits<qint64>::max();
    host.serverAliveCountMax = std::numeric_limits<qint64>::min();
    host.compression = true;
    // A negative timeout is kept as given through the round trip.
    host.connectTimeout = -1;
    host.strictHostKeyChecking = true;
    host.customOptions = u"A=b\nC=d"_s;
    ForwardingRule rule;
    rule.type = ForwardingType::Dynamic;
    rule.bindAddress = u"::1"_s;
    rule.bindPort = 1080;
    rule.enabled = false;
    rule.pacPatterns = u"*.corp\nintranet"_s;
    // A default-constructed rule rides along to check that default values round-trip too.
    host.forwardingRules = {rule, ForwardingRule()};

    const QByteArray encoded = HostJson::encodeList({host, SSHHost()});
    // The encoding is compact, with no line feeds even though customOptions holds one; that line
    // feed is escaped inside its JSON string.
    QVERIFY(!encoded.contains('\n'));
    const auto decoded = HostJson::decodeList(encoded);
    QVERIFY(decoded);
    QCOMPARE(decoded->size(), 2);
    // The two QCOMPAREs after this line print the actual numbers on failure, which the bare ==
    // check does not.
    QVERIFY(decoded->at(0) == host);
    QCOMPARE(decoded->at(0).port, 9007199254740993);
    QCOMPARE(decoded->at(0).serverAliveCountMax, std::numeric_limits<qint64>::min());

    // A host decoded from {} keeps its now-stored id.
    const SSHHost fresh = HostJson::decodeList(QByteArray("[{}]"))->first();
    QVERIFY(HostJson::decodeList(HostJson::encodeList({fresh}))->first() == fresh);
}

// encode writes every key, defaults included: 19 for a host and 8 for a rule. Adding or removing a
// field means updating these counts.
void TestHostModel::encodingWritesEveryKey()
{
    const QJsonObject host = HostJson::encode(SSHHost{});
    QCOMPARE(host.size(), 19);
    QCOMPARE(host.value(u"authMethod"_s).toString(), u"SSH Key"_s);
    QCOMPARE(HostJson::encode(ForwardingRule{}).size(), 8);
    const QString id = host.value(u"id"_s).toString();
    // A default-constructed host already carries an id, written as 36 characters in upper case.
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toUpper());
}

// pacPatternList splits on line breaks (\r\n included), trims each entry and drops blank ones.
// Decoding, by contrast, keeps line-form text untouched.
void TestHostModel::pacPatternList()
{
    ForwardingRule rule;
    rule.pacPatterns = u"*.corp\r\n\n  intranet.local  \n"_s;
    QCOMPARE(rule.pacPatternList(), (QStringList{u"*.corp"_s, u"intranet.local"_s}));
}

// Each row builds a rule and the ssh arguments it must produce: a flag (-L, -R or -D) and one
// colon-joined spec, or an empty list when the rule cannot be used.
void TestHostModel::ruleArguments_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("bindAddress");
    QTest::addColumn<qint64>("bindPort");
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("targetPort");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("arguments");

    // Forwarding types are stored in the table as int and cast back in ruleArguments.
    const int local = int(ForwardingType::Local), remote = int(ForwardingType::Remote),
              dynamic = int(ForwardingType::Dynamic);
    QTest::newRow("local") << local << QString() << 8080LL << u"db.internal"_s << 5432LL << true
                           << QStringList{u"-L"_s, u"8080:db.internal:5432"_s};
    QTest::newRow("remote with bind address") << remote << u"0.0.0.0"_s << 9000LL << u"localhost"_s << 3000LL << true
                                              << QStringList{u"-R"_s, u"0.0.0.0:9000:localhost:3000"_s};
    // A Dynamic rule uses only its bind address and port; the target fields are not consulted.
    QTest::newRow("dynamic ignores the target") << dynamic << u"127.0.0.1"_s << 1080LL << QString() << 0LL << true
                                                << QStringList{u"-D"_s, u"127.0.0.1:1080"_s};
    QTest::newRow("ipv6 address is not bracketed") << dynamic << u"::1"_s << 1080LL << QString() << 0LL << true
                                                   << QStringList{u"-D"_s, u"::1:1080"_s};
    // Each of these rows gives no arguments: a disabled rule, a bind port that is not positive,
    // and a Local or Remote rule without a target address or target port.
    QTest::newRow("disabled") << local << QString() << 8080LL << u"db"_s << 1LL << false << QStringList();
    QTest::newRow("bind port 0") << dynamic << QString() << 0LL << QString() << 0LL << true << QStringList();
    QTest::newRow("negative bind port") << local << QString() << -5LL << u"db"_s << 1LL << true << QStringList();
    QTest::newRow("local without target") << local << QString() << 8080LL << QString() << 5432LL << true << QStringList();
    QTest::newRow("remote without target port") << remote << QString() << 8080LL << u"db"_s << 0LL << true << QStringList();
    QTest::newRow("ports above 65535 pass") << local << QString() << 70000LL << u"db"_s << 70001LL << true
                                            << QStringList{u"-L"_s, u"70000:db:70001"_s};
}

// Builds the rule from the row, casting the int back to ForwardingType, and compares the whole
// argument list.
void TestHostModel::ruleArguments()
{
    QFETCH(int, type);
    QFETCH(QString, bindAddress);
    QFETCH(qint64, bindPort);
    QFETCH(QString, target);
    QFETCH(qint64, targetPort);
    QFETCH(bool, enabled);
    QFETCH(QStringList, arguments);
    ForwardingRule rule;
    rule.type = ForwardingType(type);
    rule.bindAddress = bindAddress;
    rule.bindPort = bindPort;
    rule.targetAddress = target;
    rule.targetPort = targetPort;
    rule.enabled = enabled;
    QCOMPARE(rule.sshArguments(), arguments);
}

QTEST_GUILESS_MAIN(TestHostModel)
#include "tst_hostmodel.moc"
