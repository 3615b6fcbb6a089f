/*
 * Tests the Backup and ImportResult code that writes the host list to a JSON file, reads it back
 * and chooses which hosts of a file to import. init gives each test function a fresh TestHome, so
 * every file lands in a temporary folder. The helpers build hosts whose hostname comes from the
 * name and compare results as lists of names. The tests cover the import message wording, which
 * names and ids hostsToImport keeps, a byte-exact round trip through write and read, a write
 * refused under a zero file-size limit, id de-duplication in decode, and files that read must
 * refuse.
 */
#include "model/HostJson.h"
#include "sync/Backup.h"
#include "sync/ImportResult.h"
#include "support/FileSizeLimit.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The hostname is the lowercased name plus ".example", e.g. "Office DB ✓" gives "office db
// ✓.example"; the id is whatever a default SSHHost holds.
SSHHost named(const QString &name)
{
    SSHHost host;
    host.name = name;
    host.hostname = name.toLower() + u".example"_s;
    return host;
}

QList<SSHHost> namedHosts(const QStringList &names)
{
    QList<SSHHost> hosts;
    for (const QString &name : names)
        hosts.append(named(name));
    return hosts;
}

// Returns an empty array when the file can't be opened, so a missing file reads the same as an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList namesOf(const QList<SSHHost> &hosts)
{
    QStringList names;
    for (const SSHHost &host : hosts)
        names.append(host.name);
    return names;
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_home = std::make_unique<TestHome>(); }
    // Resetting here restores the environment before the next init builds a new home.
    void cleanup() { m_home.reset(); }

    void message_data();
    void message();
    void everyResultIsNew();
    void namesDecideWhatIsImported_data();
    void namesDecideWhatIsImported();
    void idsAreKeptUnlessTaken();
    void writeThenRead();
    void writeOnFullDiskKeepsTheOldFile();
    void decodedIdsAreUnique();
    void unreadableFiles_data();
    void unreadableFiles();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestBackup::message_data()
{
    QTest::addColumn<int>("imported");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("message");

    // In these rows "tunnel" and "duplicate" are singular only for a count of 1, and the "Skipped"
    // sentence is left out when nothing was skipped.
    QTest::newRow("three and one") << 3 << 1 << u"Imported 3 tunnels. Skipped 1 duplicate."_s;
    QTest::newRow("one, none skipped") << 1 << 0 << u"Imported 1 tunnel."_s;
    QTest::newRow("nothing at all") << 0 << 0 << u"Imported 0 tunnels."_s;
    QTest::newRow("only duplicates") << 0 << 2 << u"Imported 0 tunnels. Skipped 2 duplicates."_s;
    QTest::newRow("large counts") << 1000 << 21 << u"Imported 1000 tunnels. Skipped 21 duplicates."_s;
}

void TestBackup::message()
{
    QFETCH(int, imported);
    QFETCH(int, skipped);
    QFETCH(QString, message);
    // The extra parentheses keep the commas in the braces from splitting the QCOMPARE macro's
    // arguments.
    QCOMPARE((ImportResult{QUuid::createUuid(), imported, skipped}.message()), message);
}

void TestBackup::everyResultIsNew()
{
    const ImportResult a{QUuid::createUuid(), 1, 0};
    const ImportResult b{QUuid::createUuid(), 1, 0};
    // Results with equal counts still differ because each carries its own uuid.
    QVERIFY(a != b);
    QCOMPARE(a, a);
    // A default-constructed ImportResult gets a non-null id too.
    QVERIFY(!ImportResult().id.isNull());
}

void TestBackup::namesDecideWhatIsImported_data()
{
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QStringList>("incoming");
    QTest::addColumn<QStringList>("imported");

    // A host is imported when its exact name is not among the current names; the result follows
    // the file's order and keeps repeats within the file.
    QTest::newRow("new names in file order") << QStringList{u"A"_s} << QStringList{u"C"_s, u"B"_s}
                                             << QStringList{u"C"_s, u"B"_s};
    QTest::newRow("taken names skipped") << QStringList{u"A"_s, u"B"_s}
                                         << QStringList{u"B"_s, u"C"_s, u"A"_s} << QStringList{u"C"_s};
    QTest::newRow("the same list imports nothing") << QStringList{u"A"_s, u"B"_s}
                                                   << QStringList{u"A"_s, u"B"_s} << QStringList{};
    QTest::newRow("case matters") << QStringList{u"db"_s} << QStringList{u"DB"_s} << QStringList{u"DB"_s};
    QTest::newRow("white space matters") << QStringList{u"db"_s} << QStringList{u"db "_s} << QStringList{u"db "_s};
    QTest::newRow("a new name twice in the file is kept twice")
        << QStringList{} << QStringList{u"X"_s, u"X"_s} << QStringList{u"X"_s, u"X"_s};
    QTest::newRow("empty file") << QStringList{u"A"_s} << QStringList{} << QStringList{};
}

void TestBackup::namesDecideWhatIsImported()
{
    QFETCH(QStringList, current);
    QFETCH(QStringList, incoming);
    QFETCH(QStringList, imported);
    QCOMPARE(namesOf(Backup::hostsToImport(namedHosts(current), namedHosts(incoming))), imported);
}

void TestBackup::idsAreKeptUnlessTaken()
{
    const SSHHost renamedHere = named(u"Renamed here"_s);
    SSHHost oldName = named(u"Old name"_s); // the same host, before it was renamed
    oldName.id = renamedHere.id;
    const SSHHost fresh = named(u"Fresh"_s);
    SSHHost copyOfFresh = named(u"Copy of fresh"_s);
    copyOfFresh.id = fresh.id;

    // "Old name" carries an id already held by a current host, and "Copy of fresh" repeats an id
    // used earlier in the same file; both must get new ids, while "Fresh" keeps its own.
    const auto kept = Backup::hostsToImport({renamedHere}, {oldName, fresh, copyOfFresh});
    QCOMPARE(namesOf(kept), (QStringList{u"Old name"_s, u"Fresh"_s, u"Copy of fresh"_s}));
    QCOMPARE(kept[1], fresh);
    QVERIFY(kept[0].id != renamedHere.id && !kept[0].id.isNull());
    QVERIFY(kept[2].id != fresh.id && kept[2].id != kept[0].id && !kept[2].id.isNull());
    // Only the id changes.
    SSHHost expected = oldName;
    expected.id = kept[0].id;
    QCOMPARE(kept[0], expected);
}

void TestBackup::writeThenRead()
{
    // A non-ASCII name and a name with a slash check that the encoding carries both through
    // unchanged.
    QList<SSHHost> hosts = namedHosts({u"Office DB ✓"_s, u"a/b"_s});
    hosts[0].forwardingRules.append(ForwardingRule());
    hosts[1].authMethod = AuthMethod::Password;
    const QString path = m_home->path() + u"/"_s + Backup::suggestedFileName;

    QVERIFY(Backup::write(path, hosts));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds exactly the bytes of HostJson::encodeList, nothing added.
    QCOMPARE(file.readAll(), HostJson::encodeList(hosts));
    QCOMPARE(Backup::read(path), hosts);

    // write does not create missing parent folders and reports the failure with false.
    QVERIFY(!Backup::write(m_home->path() + u"/missing/folder/backup.json"_s, hosts));
}

void TestBackup::writeOnFullDiskKeepsTheOldFile()
{
    const QString path = m_home->path() + u"/"_s + Backup::suggestedFileName;
    QVERIFY(Backup::write(path, namedHosts({u"A"_s, u"B"_s})));
    const QByteArray before = readAll(path);
    bool written = true;
    {
        // The block confines the zero limit to this one write; the checks after it run without the
        // limit.
        const FileSizeLimit full(0);
        written = Backup::write(path, namedHosts({u"A"_s, u"B"_s, u"C"_s}));
    }
    QVERIFY(!written);
    QCOMPARE(readAll(path), before);
    // Only the backup is in the folder, so a failed write leaves no partial or temporary file
    // behind.
    QCOMPARE(QDir(m_home->path()).entryList(QDir::Files), QStringList{Backup::suggestedFileName});
}

void TestBackup::decodedIdsAreUnique()
{
    QList<SSHHost> hosts = namedHosts({u"A"_s, u"B"_s, u"C"_s, u"D"_s});
    // B and D copy A's id: decode keeps it on the first holder, A, and gives the later two new
    // ids.
    hosts[1].id = hosts[0].id;
    hosts[3].id = hosts[0].id;
    const QByteArray encoded = HostJson::encodeList(hosts);

    const auto decoded = Backup::decode(encoded);
    QVERIFY(decoded);
    QCOMPARE(namesOf(*decoded), (QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s}));
    QCOMPARE((*decoded)[0].id, hosts[0].id);
    QCOMPARE((*decoded)[2].id, hosts[2].id);
    QSet<QUuid> ids;
    for (const SSHHost &host : *decoded)
        ids.insert(host.id);
    QCOMPARE(ids.size(), 4);
    QVERIFY(!ids.contains(QUuid()));
    // Only the id changes, and the same list always gets the same new ids.
    SSHHost expected = hosts[1];
    expected.id = (*decoded)[1].id;
    QCOMPARE((*decoded)[1], expected);
    // Decoding the same bytes twice gives equal lists, new ids included.
    QCOMPARE(Backup::decode(encoded), decoded);
}

void TestBackup::unreadableFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << u"missing"_s;
    QTest::newRow("a folder") << u"folder"_s;
    QTest::newRow("a pipe, which would block the reader") << u"fifo"_s;
    QTest::newRow("larger than any real list") << u"huge"_s;
    QTest::newRow("not a host list") << u"object"_s;
    QTest::newRow("cut off while written") << u"truncated"_s;
}

void TestBackup::unreadableFiles()
{
    QFETCH(QString, kind);
    const QString path = m_home->path() + u"/backup.json"_s;
    if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"fifo"_s) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"huge"_s) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file starts like a list, so only its size can make read refuse it.
        QVERIFY(file.write("[") == 1);
        QVERIFY(file.resize(Backup::maxFileSize + 1)); // sparse: costs no disk
    } else if (kind == u"object"_s) {
        m_home->write(u"backup.json"_s, R"({"hosts":[]})"_ba);
    } else if (kind == u"truncated"_s) {
        // chopped(9) drops the last nine bytes, cutting the JSON off before the list closes.
        m_home->write(u"backup.json"_s, HostJson::encodeList(namedHosts({u"A"_s, u"B"_s})).chopped(9));
    }
    // Every kind, the pipe included, must give nullopt rather than block or return a partial list.
    QCOMPARE(Backup::read(path), std::nullopt);
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
