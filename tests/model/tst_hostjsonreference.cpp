// The host list's JSON bytes and verdicts against the reference of Qt's own JSON: the encoder
// must write exactly what QJsonDocument writes for the QJsonObject form, and the decoder must
// reach the same verdict and hosts as decoding Qt's parse, on random lists and on random and
// broken documents.
#include "model/HostJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The reference encoding is HostJson's object form written compactly by QJsonDocument. encodeList
// must match these bytes exactly.
QByteArray referenceEncode(const QList<SSHHost> &hosts)
{
    return QJsonDocument(HostJson::encode(hosts)).toJson(QJsonDocument::Compact);
}

// Qt's parser must succeed and give an array before decodeList judges the parsed value. Any parse
// error or non-array top level is a refusal.
std::optional<QList<SSHHost>> referenceDecode(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return HostJson::decodeList(QJsonValue(document.array()));
}

// Ids a document leaves out are drawn at random, so they are compared only where asked.
QList<SSHHost> withoutIds(QList<SSHHost> hosts)
{
    // Null QUuids on both sides make equality ignore ids that each decoder drew on its own.
    for (SSHHost &host : hosts) {
        host.id = QUuid();
        for (ForwardingRule &rule : host.forwardingRules)
            rule.id = QUuid();
    }
    return hosts;
}

// A seeded generator: the same seed gives the same hosts and mutations on every run, so a failing
// round can be repeated by its number.
class Random
{
public:
    explicit Random(quint32 seed) : m_generator(seed) {}

    // bounded(n) gives a value in [0, n), so below(2) is 0 or 1 and coin() is even odds.
    int below(int n) { return int(m_generator.bounded(n)); }
    bool coin() { return below(2) == 0; }

    QString text()
    {
        static const char16_t pool[] = {u'a', u'Z', u'0', u' ', u'"', u'\\', u'/', u'\n', u'\t', u'\r', 0x08,
                                        0x0C, 0x00, 0x01, 0x1F, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x2028,
                                        0x6771, 0xFFFD, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, u',', u'*'};
        QString s;
        // One string in four is empty; the rest have 0 to 11 characters.
        const int length = below(4) == 0 ? 0 : below(12);
        for (int i = 0; i < length; ++i) {
            // One character in six is a pair of 0xD83D and a low half from 0xDE00 to 0xDE3F. The
            // rest are drawn from the fixed pool.
            if (below(6) == 0) { // a valid pair
                s += QChar(0xD83D);
                s += QChar(0xDE00 + below(64));
            } else {
                s += QChar(pool[below(int(std::size(pool)))]);
            }
        }
        return s;
    }

    qint64 number()
    {
        // Six equally likely cases: values below 70000, small negatives, 2^53 - 2 to 2^53 + 2
        // where doubles stop holding every integer, the top three and bottom three qint64 values,
        // and arbitrary 64-bit values.
        switch (below(6)) {
        case 0: return below(70000);
        case 1: return -qint64(below(1000));
        case 2: return (qint64(1) << 53) + below(5) - 2;
        case 3: return std::numeric_limits<qint64>::max() - below(3);
        case 4: return std::numeric_limits<qint64>::min() + below(3);
        default: return qint64(m_generator.generate64());
        }
    }

    // One id in ten is the null QUuid.
    QUuid id() { return below(10) == 0 ? QUuid() : QUuid::createUuid(); }

    ForwardingRule rule()
    {
        ForwardingRule rule;
        rule.id = id();
        rule.type = ForwardingType(below(3));
        rule.bindAddress = text();
        rule.bindPort = number();
        rule.targetAddress = text();
        rule.targetPort = number();
        rule.enabled = coin();
        rule.pacPatterns = text();
        return rule;
    }

    SSHHost host()
    {
        SSHHost host;
        host.id = id();
        host.name = text();
        host.tags = text();
        host.hostname = text();
        host.port = number();
        host.username = text();
        // Zero to three rules per host.
        for (int i = below(4); i > 0; --i)
            host.forwardingRules.append(rule());
        host.noSessionRequest = coin();
        host.connectOnStartup = coin();
        host.useSSHConfigAlias = coin();
        host.proxyJump = text();
        host.authMethod = AuthMethod(below(2));
        host.identityFile = text();
        host.serverAliveInterval = number();
        host.serverAliveCountMax = number();
        host.compression = coin();
        host.connectTimeout = number();
        host.strictHostKeyChecking = coin();
        host.customOptions = text();
        return host;
    }

    QList<SSHHost> hosts(int most)
    {
        QList<SSHHost> list;
        // Between 0 and most hosts, inclusive.
        for (int i = below(most + 1); i > 0; --i)
            list.append(host());
        return list;
    }

    // One small change that may or may not break the document.
    QByteArray mutate(QByteArray json)
    {
        // Lengths are given explicitly so the NUL byte in the second part is kept instead of
        // ending the literal.
        static const QByteArray alphabet = QByteArray("{}[],:\"\\0123456789.-+eEtrufalsn \t\n\r/u", 38)
            + QByteArray("\x00\x01\x7f\xc3\xa9\xed\xa0\x80\xef\xbb\xbf\xff", 12);
        // An empty document is returned unchanged, since every case needs a position inside it.
        if (json.isEmpty())
            return json;
        const int at = below(int(json.size()));
        // The cases delete 1 to 3 bytes, insert or overwrite one alphabet byte, cut off the rest,
        // copy up to 12 bytes from anywhere to here, overwrite with any byte, or replace one
        // value.
        switch (below(7)) {
        case 0: json.remove(at, 1 + below(3)); break;
        case 1: json.insert(at, alphabet.at(below(int(alphabet.size())))); break;
        case 2: json[at] = alphabet.at(below(int(alphabet.size()))); break;
        case 3: json.truncate(at); break;
        case 4: json.insert(at, json.mid(below(int(json.size())), 1 + below(12))); break;
        case 5: json[at] = char(below(256)); break;
        default: {
            // A JSON-valid change of one value's type or spelling.
            static const char *const values[] = {"null", "true", "1", "1.0", "1.5", "-0", "1e3", "\"\"", "[]",
                                                 "{}", "\"Local\"", "\"local\"", "9223372036854775808",
                                                 "-9223372036854775809", "1e400", "0.0", "1e-400"};
            // The first colon at or after the position is used. With no colon left, the document
            // stays as it is.
            const qsizetype colon = json.indexOf(':', at);
            if (colon < 0)
                break;
            qsizetype end = colon + 1;
            // A string value ends at the next quote not preceded by a backslash. An unterminated
            // string leaves the document unchanged.
            if (json.at(end) == '"') {
                end = json.indexOf('"', end + 1);
                while (end > 0 && json.at(end - 1) == '\\')
                    end = json.indexOf('"', end + 1);
                if (end < 0)
                    break;
                ++end;
            } else {
                while (end < json.size() && !QByteArray(",}]").contains(json.at(end)))
                    ++end;
            }
            // For example, the value 22 in "port":22 is replaced in place, giving something like
            // "port":1e400.
            json.replace(colon + 1, end - colon - 1, values[below(int(std::size(values)))]);
        }
        }
        return json;
    }

private:
    QRandomGenerator m_generator;
};

} // namespace

class TestHostJsonReference : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encoderWritesQtsBytes();
    void decoderAgreesOnRandomAndBrokenDocuments();
    void decoderAgreesOnEdgeCases_data();
    void decoderAgreesOnEdgeCases();
    void longListsKeepOrderAndFirstFailure_data();
    void longListsKeepOrderAndFirstFailure();
};

void TestHostJsonReference::encoderWritesQtsBytes()
{
    // A fixed seed so the 400 rounds are the same on every run.
    Random random(20261212);
    // Checks the empty list and default hosts before the random ones.
    QCOMPARE(HostJson::encodeList({}), referenceEncode({}));
    const QList<SSHHost> defaults{SSHHost(), SSHHost()};
    QCOMPARE(HostJson::encodeList(defaults), referenceEncode(defaults));
    for (int round = 0; round < 400; ++round) {
        const QList<SSHHost> hosts = random.hosts(4);
        const QByteArray expected = referenceEncode(hosts);
        const QByteArray actual = HostJson::encodeList(hosts);
        // The failure message shows both byte strings for the failing round.
        QVERIFY2(actual == expected, qPrintable(u"round %1:\n%2\n%3"_s.arg(round).arg(
                                         QString::fromUtf8(actual), QString::fromUtf8(expected))));
        // And every host and id read back as written.
        const auto decoded = HostJson::decodeList(actual);
        const auto reference = referenceDecode(actual);
        QVERIFY(decoded && reference);
        // Unlike the mutated rounds, this comparison keeps ids, so both decoders must read the
        // same ids back from unmodified output.
        QVERIFY(*decoded == *reference);
    }
}

void TestHostJsonReference::decoderAgreesOnRandomAndBrokenDocuments()
{
    Random random(7);
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 6000; ++round) {
        // Up to two hosts per document, then one to three mutations stacked on each other.
        QByteArray json = HostJson::encodeList(random.hosts(2));
        for (int changes = 1 + random.below(3); changes > 0; --changes)
            json = random.mutate(json);
        const auto expected = referenceDecode(json);
        const auto actual = HostJson::decodeList(json);
        // The message gives the reference's verdict and the document, with every byte except the
        // listed JSON punctuation and letters and digits percent-encoded to keep it printable.
        QVERIFY2(actual.has_value() == expected.has_value(),
                 qPrintable(u"round %1, reference %2: %3"_s.arg(round)
                                .arg(expected ? "accepts"_L1 : "refuses"_L1)
                                .arg(QString::fromLatin1(json.toPercentEncoding("{}[],:\"\\ .-+")))));
        if (expected) {
            // An accepted document must give equal hosts field by field, ids aside.
            QVERIFY2(withoutIds(*actual) == withoutIds(*expected), qPrintable(QString::number(round)));
            ++accepted;
        } else {
            ++refused;
        }
    }
    // Both kinds were met often enough to mean something.
    QVERIFY2(accepted > 500 && refused > 500, qPrintable(u"%1 / %2"_s.arg(accepted).arg(refused)));
}

void TestHostJsonReference::decoderAgreesOnEdgeCases_data()
{
    QTest::addColumn<QByteArray>("json");
    // Each row only checks agreement with the reference, so no row states a verdict of its own.
    const QList<QPair<const char *, QByteArray>> rows = {
        {"empty list", "[]"},
        {"blanks around", " \t\r\n[ ] \n"},
        {"not an array", "{}"},
        {"a scalar", "1"},
        {"nothing", ""},
        {"host not an object", "[1]"},
        {"rule not an object", R"([{"forwardingRules":[1]}])"},
        {"rules not an array", R"([{"forwardingRules":{}}])"},
        {"null everywhere", R"([{"id":null,"name":null,"port":null,"forwardingRules":null,"authMethod":null}])"},
        {"repeated key, last wins", R"([{"name":"a","name":"b"}])"},
        {"repeated key, last is null", R"([{"name":"a","name":null}])"},
        {"repeated key, first of wrong type", R"([{"port":"x","port":22}])"},
        {"escaped key", R"([{"n\u0061me":"x"}])"},
        {"unknown keys of any kind", R"([{"x":[1,{"y":null}],"z":1e300,"name":"n"}])"},
        {"integer written as 1.0", R"([{"port":1.0}])"},
        {"integer in exponent form", R"([{"port":1e3}])"},
        {"fraction", R"([{"port":1.5}])"},
        {"minus zero", R"([{"port":-0}])"},
        {"zero as a fraction", R"([{"port":0.0}])"},
        {"largest integer", R"([{"port":9223372036854775807}])"},
        {"smallest integer", R"([{"port":-9223372036854775808}])"},
        {"one past the largest", R"([{"port":9223372036854775808}])"},
        {"one past the smallest", R"([{"port":-9223372036854775809}])"},
        {"beyond 64 bits", R"([{"port":99999999999999999999}])"},
        {"beyond 64 bits in an unknown key", R"([{"x":99999999999999999999}])"},
        {"overflowing exponent", R"([{"x":1e400}])"},
        {"underflowing exponent", R"([{"x":1e-400}])"},
        {"smallest subnormal", R"([{"x":4.9e-324}])"},
        {"point without digits", R"([{"port":1.}])"},
        {"leading point", R"([{"port":.5}])"},
        {"leading zero", R"([{"port":01}])"},
        {"plus sign", R"([{"port":+1}])"},
        {"boolean as string", R"([{"enabled":"true"}])"},
        {"integer as string", R"([{"port":"22"}])"},
        {"enum spelling", R"([{"authMethod":"password"}])"},
        {"enum known", R"([{"authMethod":"Password","forwardingRules":[{"type":"Dynamic"}]}])"},
        {"id lower case", R"([{"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301"}])"},
        {"id with braces", R"([{"id":"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"}])"},
        {"id with trailing text", R"([{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301x"}])"},
        {"id nil", R"([{"id":"00000000-0000-0000-0000-000000000000"}])"},
        {"id not hex", R"([{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C330G"}])"},
        {"id a number", R"([{"id":1}])"},
        {"id with non-ASCII of 36 characters", "[{\"id\":\"3F2504E0-4F89-11D3-9A0C-0305E82C33\xc3\xa9\"}]"},
        {"lone high surrogate", R"([{"name":"\ud800"}])"},
        {"lone low surrogate", R"([{"name":"\udc00x"}])"},
        {"surrogate pair", R"([{"name":"\ud83d\ude00"}])"},
        {"raw control character", "[{\"name\":\"a\x01\"}]"},
        {"raw tab", "[{\"name\":\"a\tb\"}]"},
        {"unknown escape", R"([{"name":"\x"}])"},
        {"short escape", R"([{"name":"\u12"}])"},
        {"escaped NUL", R"([{"name":"a\u0000b"}])"},
        {"raw NUL inside a string", QByteArray("[{\"name\":\"a\0b\"}]", 17)},
        {"NUL after the end", QByteArray("[]\0", 3)},
        {"byte-order mark", "\xef\xbb\xbf[]"},
        {"invalid UTF-8", "[{\"name\":\"\xff\"}]"},
        {"overlong UTF-8", "[{\"name\":\"\xc0\x80\"}]"},
        {"encoded surrogate", "[{\"name\":\"\xed\xa0\x80\"}]"},
        {"DEL", "[{\"name\":\"\x7f\"}]"},
        {"trailing comma", "[{},]"},
        {"trailing comma in object", R"([{"name":"a",}])"},
        {"garbage after", "[]x"},
        {"two documents", "[][]"},
        {"comment", "[]//"},
        {"migrated patterns", R"([{"forwardingRules":[{"pacPatterns":" a.b , c.d ,,"}]}])"},
        {"deepest nesting", QByteArray("[{\"x\":") + QByteArray(1020, '[') + QByteArray(1020, ']') + "}]"},
        {"too deep", QByteArray("[{\"x\":") + QByteArray(1030, '[') + QByteArray(1030, ']') + "}]"},
    };
    for (const auto &[name, json] : rows)
        QTest::newRow(name) << json;
}

void TestHostJsonReference::decoderAgreesOnEdgeCases()
{
    QFETCH(QByteArray, json);
    const auto expected = referenceDecode(json);
    const auto actual = HostJson::decodeList(json);
    // Both decoders must accept or both must refuse.
    QCOMPARE(actual.has_value(), expected.has_value());
    if (expected) {
        QVERIFY(withoutIds(*actual) == withoutIds(*expected));
        // An id that is written is read the same way.
        if (json.contains("\"id\":\""))
            QVERIFY(*actual == *expected);
    }
}

// Long lists are read in parts at once; the hosts still come in list order, and a broken host
// anywhere refuses the whole list with the first broken host's reason.
void TestHostJsonReference::longListsKeepOrderAndFirstFailure_data()
{
    // brokenAt lists the host indices to break, and reason is the error text decodeList must
    // report.
    QTest::addColumn<QList<int>>("brokenAt");
    QTest::addColumn<QString>("reason");
    QTest::newRow("none broken") << QList<int>() << QString();
    QTest::newRow("in the first half") << QList<int>{10} << u"\"port\" is not an integer"_s;
    QTest::newRow("in the second half") << QList<int>{250} << u"\"name\" is not a string"_s;
    // With hosts 10 and 250 both broken, the reported reason is the port of host 10, the first
    // failure in list order.
    QTest::newRow("in both halves") << QList<int>{10, 250} << u"\"port\" is not an integer"_s;
    QTest::newRow("the last") << QList<int>{299} << u"\"name\" is not a string"_s;
}

void TestHostJsonReference::longListsKeepOrderAndFirstFailure()
{
    QFETCH(QList<int>, brokenAt);
    QFETCH(QString, reason);
    Random random(11);
    QList<QByteArray> objects;
    QList<SSHHost> hosts; // as written; a few fields read back normalised
    // Each host gets a unique name and port 22, so the replacements below find exactly their
    // target.
    for (int i = 0; i < 300; ++i) {
        SSHHost host = random.host();
        host.name = u"host %1"_s.arg(i);
        host.port = 22;
        hosts.append(host);
        // Encoding a one-host list and removing the outer brackets gives that host's object
        // exactly as encodeList writes it.
        QByteArray object = HostJson::encodeList({host}).chopped(1).mid(1);
        if (brokenAt.contains(i)) {
            // Broken one way in the first half and another in the second, to tell them apart.
            object = i < 150 ? object.replace("\"port\":22", "\"port\":\"22\"")
                             : object.replace(QByteArray("\"name\":\"host ") + QByteArray::number(i) + '"', "\"name\":5");
        }
        // At index 250, "name":"host 250" becomes "name":5. Hosts before 150 get the port as a
        // string instead.
        objects.append(object);
    }
    const QByteArray json = '[' + objects.join(',') + ']';
    QString error;
    // error receives the reason when decoding fails.
    const auto decoded = HostJson::decodeList(json, &error);
    const auto expected = referenceDecode(json);
    QCOMPARE(decoded.has_value(), expected.has_value());
    // Any broken host refuses the whole list.
    QCOMPARE(decoded.has_value(), brokenAt.isEmpty());
    if (!decoded) {
        QCOMPARE(error, reason);
        return;
    }
    QVERIFY(*decoded == *expected);
    // Host i must come out at index i, whatever order the parts are read in.
    for (int i = 0; i < hosts.size(); ++i)
        QCOMPARE(decoded->at(i).name, hosts.at(i).name);
}

QTEST_GUILESS_MAIN(TestHostJsonReference)
#include "tst_hostjsonreference.moc"
