/*
 * Tests PacCache, which stores a generated PAC script in a file and returns it only when it was
 * written from the same hosts JSON and exception text by the same build. The file is one header
 * line followed by the three sections joined together. The header holds a format tag, the
 * library's build id, and the byte sizes of the sections. header() and body() rebuild that layout
 * here so that the damage rows can alter single parts of it. Each test writes inside its own
 * TestHome directory.
 */
#include "pac/PacCache.h"
#include "platform/BuildId.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The hosts JSON and the PAC script both hold non-ASCII text, so their UTF-8 byte counts are
// larger than their character counts.
const QByteArray hostsJson = R"([{"name":"Office","hostname":"büro.example"}])";
const QString exceptions = u"*.local\nprinter"_s;
const QString pac = u"function FindProxyForURL(url, host) {\n    // Büro\n    return \"DIRECT\";\n}\n"_s;

// Builds the header that PacCache::write produces for these inputs: the tag, the build id, then
// the hosts, exceptions and PAC sizes in UTF-8 bytes, separated by spaces and ended by a line
// feed.
QByteArray header()
{
    return "Ferrobay PAC 1 " + BuildId::ofThisLibrary() + ' ' + QByteArray::number(hostsJson.size()) + ' '
        + QByteArray::number(exceptions.toUtf8().size()) + ' ' + QByteArray::number(pac.toUtf8().size()) + '\n';
}

// The sections follow the header with no separator, so only the sizes in the header mark where
// each one ends.
QByteArray body()
{
    return hostsJson + exceptions.toUtf8() + pac.toUtf8();
}

} // namespace

class TestPacCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thisBuildHasAnId();
    void keptPacComesBackForTheSameInputs();
    void otherInputsFindNothing_data();
    void otherInputsFindNothing();
    void damagedFilesFindNothing_data();
    void damagedFilesFindNothing();
    void somethingElseAtThePathFindsNothing();
};

// Without an id the cache stays off; the linker gives every build one.
void TestPacCache::thisBuildHasAnId()
{
    // The id must be even-length lower-case hex of at least 16 characters, because otherwise
    // fromHex followed by toHex would change it.
    const QByteArray id = BuildId::ofThisLibrary();
    QVERIFY(id.size() >= 16);
    QCOMPARE(QByteArray::fromHex(id).toHex(), id);
}

// Writing and then reading with the same inputs returns the script. A second write replaces the
// first, so the old inputs miss afterwards.
void TestPacCache::keptPacComesBackForTheSameInputs()
{
    TestHome home;
    const QString file = home.path() + u"/proxy.pac.cache"_s;
    QVERIFY(PacCache::write(file, hostsJson, exceptions, pac));
    QCOMPARE(PacCache::read(file, hostsJson, exceptions), std::optional<QString>(pac));

    // An empty list and no exceptions are inputs like any other.
    QVERIFY(PacCache::write(file, "[]", {}, u"empty"_s));
    QCOMPARE(PacCache::read(file, "[]", {}), std::optional<QString>(u"empty"_s));
    QCOMPARE(PacCache::read(file, hostsJson, exceptions), std::nullopt);
}

// Each row reads the file written from the standard inputs using slightly different inputs. Any
// difference, even a single byte, must miss.
void TestPacCache::otherInputsFindNothing_data()
{
    QTest::addColumn<QByteArray>("hosts");
    QTest::addColumn<QString>("exceptionText");

    QByteArray oneByte = hostsJson;
    // This replaces the quote that closes the hostname value, keeping the length the same, so only
    // a comparison of the content can catch it.
    oneByte[oneByte.size() - 3] = 'X';
    QTest::newRow("hosts.json with one byte changed") << oneByte << exceptions;
    QTest::newRow("hosts.json one byte longer") << hostsJson + ' ' << exceptions;
    QTest::newRow("hosts.json one byte shorter") << hostsJson.chopped(1) << exceptions;
    QTest::newRow("no hosts.json content") << QByteArray() << exceptions;
    QTest::newRow("another exception") << hostsJson << exceptions + u"\n*.corp"_s;
    QTest::newRow("no exceptions") << hostsJson << QString();
    // The sections are told apart by their sizes, not by where one text happens to end.
    QTest::newRow("a byte moved between the inputs") << hostsJson + '*' << exceptions.mid(1);
}

// The file is always written from the standard inputs; only the read uses the row's inputs.
void TestPacCache::otherInputsFindNothing()
{
    QFETCH(QByteArray, hosts);
    QFETCH(QString, exceptionText);
    TestHome home;
    const QString file = home.path() + u"/proxy.pac.cache"_s;
    QVERIFY(PacCache::write(file, hostsJson, exceptions, pac));
    QCOMPARE(PacCache::read(file, hosts, exceptionText), std::nullopt);
}

// Each row is a whole file: the good file with one flaw, covering the header fields, the size
// arithmetic and the total length.
void TestPacCache::damagedFilesFindNothing_data()
{
    QTest::addColumn<QByteArray>("content");

    const QByteArray good = header() + body();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short") << good.chopped(1);
    QTest::newRow("cut in the header") << good.left(20);
    QTest::newRow("a byte too many") << good + '\n';
    // Zeroing the build id keeps its length, so only the comparison of the id itself can reject
    // the file.
    QTest::newRow("another build") << QByteArray(good).replace(BuildId::ofThisLibrary(), QByteArray(BuildId::ofThisLibrary().size(), '0'));
    // A different format number in the tag must miss even though everything else matches.
    QTest::newRow("another format") << QByteArray(good).replace("Ferrobay PAC 1 ", "Ferrobay PAC 2 ");
    const QByteArray hostsSize = QByteArray::number(hostsJson.size());
    const QByteArray exceptionsSize = QByteArray::number(exceptions.toUtf8().size());
    const QByteArray pacSize = QByteArray::number(pac.toUtf8().size());
    // Builds a file with a hand-written size field but the real body, so each row varies nothing
    // except the sizes.
    const auto withSizes = [](const QByteArray &sizes) {
        return "Ferrobay PAC 1 " + BuildId::ofThisLibrary() + ' ' + sizes + '\n' + body();
    };
    QTest::newRow("junk after the sizes") << withSizes(hostsSize + ' ' + exceptionsSize + ' ' + pacSize + 'x');
    QTest::newRow("a size that is no number") << withSizes(hostsSize + " x " + pacSize);
    QTest::newRow("a negative size") << withSizes("-1 " + exceptionsSize + ' ' + pacSize);
    QTest::newRow("a size with a sign") << withSizes('+' + hostsSize + ' ' + exceptionsSize + ' ' + pacSize);
    QTest::newRow("a size missing") << withSizes(hostsSize + ' ' + pacSize);
    // Added together, these sizes do not fit in a qint64; the read must still miss rather than
    // accept a wrapped total.
    QTest::newRow("sizes that overflow when added") << withSizes("9223372036854775807 9223372036854775807 2");
    QTest::newRow("no header line") << body();
}

// Writes the bytes with QFile rather than PacCache::write, so the file holds exactly what the row
// gives.
void TestPacCache::damagedFilesFindNothing()
{
    QFETCH(QByteArray, content);
    TestHome home;
    const QString file = home.path() + u"/proxy.pac.cache"_s;
    // The good file is found, so every row shows its own damage.
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(header() + body());
    }
    QCOMPARE(PacCache::read(file, hostsJson, exceptions), std::optional<QString>(pac));
    {
        QFile out(file);
        // Truncate makes sure no tail of the good file remains when the row's content is shorter.
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
    }
    QCOMPARE(PacCache::read(file, hostsJson, exceptions), std::nullopt);
}

// A pipe would block the start; a missing file is the first start.
void TestPacCache::somethingElseAtThePathFindsNothing()
{
    TestHome home;
    const QString missing = home.path() + u"/none/proxy.pac.cache"_s;
    QCOMPARE(PacCache::read(missing, hostsJson, exceptions), std::nullopt);
    const QString fifo = home.path() + u"/fifo"_s;
    // mkfifo returns 0 on success. The FIFO has no writer, so a blocking open would hang the test
    // right here.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(PacCache::read(fifo, hostsJson, exceptions), std::nullopt);
    // Writing to the FIFO must report failure instead of producing a cache.
    QVERIFY(!PacCache::write(fifo, hostsJson, exceptions, pac));
}

QTEST_GUILESS_MAIN(TestPacCache)
#include "tst_paccache.moc"
