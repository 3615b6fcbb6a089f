#include "platform/FileIO.h"

#include "FileSizeLimit.h"
#include "TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

class TestFileIO : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void writeReplacesFileWhole();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void writeRefusesWhatIsNoRegularFile_data();
    void writeRefusesWhatIsNoRegularFile();

    void readRegularFile_data();
    void readRegularFile();

private:
    QStringList entries() const { return QDir(m_home->path() + u"/files"_s).entryList(QDir::Files | QDir::System | QDir::Hidden); }
    QString file(const QString &name) const { return m_home->path() + u"/files/"_s + name; }

    std::unique_ptr<TestHome> m_home;
};

void TestFileIO::init()
{
    m_home = std::make_unique<TestHome>();
    QDir().mkpath(m_home->path() + u"/files"_s);
}

void TestFileIO::cleanup()
{
    m_home.reset();
}

void TestFileIO::writeReplacesFileWhole()
{
    const QString path = m_home->write(u"files/list.json"_s, "old");
    QString error;
    QVERIFY(FileIO::writeAtomically(path, "new content", &error));
    QVERIFY(error.isEmpty());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("new content"));
    QCOMPARE(entries(), QStringList{u"list.json"_s});
}

void TestFileIO::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("size");
    // Small writes stay in the buffer until the flush; large ones fail in write() itself.
    QTest::newRow("nothing fits, small write") << 0 << 2000;
    QTest::newRow("part fits, small write") << 100 << 2000;
    QTest::newRow("part fits, large write") << 4096 << 200000;
}

void TestFileIO::failedWriteKeepsOldFile()
{
    QFETCH(int, limit);
    QFETCH(int, size);
    const QByteArray old(5000, 'o');
    const QString path = m_home->write(u"files/list.json"_s, old);
    bool written = true;
    QString error;
    {
        const FileSizeLimit full(limit);
        written = FileIO::writeAtomically(path, QByteArray(size, 'n'), &error);
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), old);
    QCOMPARE(entries(), QStringList{u"list.json"_s}); // no temporary file left behind
}

void TestFileIO::writeRefusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a device") << u"device link"_s;
    QTest::newRow("pipe") << u"pipe"_s;
}

void TestFileIO::writeRefusesWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    const QString path = file(u"list.json"_s);
    if (kind == u"pipe"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(u"/dev/null"_s, path));
    QString error;
    QVERIFY(!FileIO::writeAtomically(path, "bytes", &error));
    QCOMPARE(error, u"This is not a regular file."_s);
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), kind != u"pipe"_s);
    QVERIFY(!after.isFile());
    QVERIFY(QFileInfo(u"/dev/null"_s).exists());
}

void TestFileIO::readRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("error");
    QTest::newRow("regular") << u"regular"_s << QByteArray("[1,2]") << QString();
    QTest::newRow("link to a regular file") << u"link"_s << QByteArray("[1,2]") << QString();
    QTest::newRow("missing") << u"missing"_s << QByteArray() << u"The file does not exist."_s;
    QTest::newRow("directory") << u"directory"_s << QByteArray() << u"This is not a regular file."_s;
    QTest::newRow("pipe") << u"pipe"_s << QByteArray() << u"This is not a regular file."_s;
    QTest::newRow("link to /dev/zero") << u"zero"_s << QByteArray() << u"This is not a regular file."_s;
    QTest::newRow("over the cap") << u"large"_s << QByteArray() << u"The file is too large."_s;
    QTest::newRow("at the cap") << u"at cap"_s << QByteArray(64, 'x') << QString();
}

void TestFileIO::readRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);
    const QString path = file(u"list.json"_s);
    const QByteArray encoded = QFile::encodeName(path);
    if (kind == u"regular"_s) {
        m_home->write(u"files/list.json"_s, "[1,2]");
    } else if (kind == u"link"_s) {
        QVERIFY(QFile::link(m_home->write(u"files/target.json"_s, "[1,2]"), path));
    } else if (kind == u"directory"_s) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"pipe"_s) {
        // Nobody writes to it: reading it the ordinary way would block for good.
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    } else if (kind == u"zero"_s) {
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    } else if (kind == u"large"_s) {
        m_home->write(u"files/list.json"_s, QByteArray(65, 'x'));
    } else if (kind == u"at cap"_s) {
        m_home->write(u"files/list.json"_s, QByteArray(64, 'x'));
    }
    QString why;
    const auto bytes = FileIO::readRegularFile(path, 64, &why);
    QCOMPARE(bytes.has_value(), error.isEmpty());
    QCOMPARE(bytes.value_or(QByteArray()), expected);
    QCOMPARE(why, error);
}

QTEST_GUILESS_MAIN(TestFileIO)
#include "tst_fileio.moc"
