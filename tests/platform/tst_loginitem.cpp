// The autostart entry behind "Launch at Login": its file, its Exec line, what counts as enabled,
// and a write that fails.
#include "platform/LoginItem.h"
#include "support/FileSizeLimit.h"
#include "support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

// Every test makes its own TestHome, so the entry path lands in a throwaway home folder.
class TestLoginItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entryFile();
    void enabled_data();
    void enabled();
    void execValue_data();
    void execValue();
    void failedWriteSaysWhy();
    void fullDiskKeepsTheEntry();
};

void TestLoginItem::entryFile()
{
    TestHome home;
    const QString path = LoginItem::entryPath();
    // The entry lives under the home's .config/autostart folder.
    QCOMPARE(path, home.path() + u"/.config/autostart/ferrobay.desktop"_s);
    QVERIFY(!LoginItem::isEnabled());
    QCOMPARE(LoginItem::setEnabled(true, u"/usr/lib/ferrobay/ferrobay"_s), std::nullopt);
    QVERIFY(LoginItem::isEnabled());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    QVERIFY(text.contains("\nExec=/usr/lib/ferrobay/ferrobay\n"));
    QVERIFY(text.contains("\nName=Ferrobay\n"));
    // A fresh entry carries no Hidden key, since Hidden=true in the entry's group counts as
    // disabled.
    QVERIFY(!text.contains("Hidden"));
    // The written entry must not be writable by other users.
    QVERIFY(!(QFileInfo(path).permissions() & QFileDevice::WriteOther));
    // Turning it on again rewrites, off removes.
    QCOMPARE(LoginItem::setEnabled(true, u"/opt/ferrobay"_s), std::nullopt);
    QVERIFY(LoginItem::isEnabled());
    QCOMPARE(LoginItem::setEnabled(false, u"/opt/ferrobay"_s), std::nullopt);
    QVERIFY(!QFile::exists(path));
    QVERIFY(!LoginItem::isEnabled());
    // Disabling when nothing is there still reports no problem.
    QCOMPARE(LoginItem::setEnabled(false, u"/opt/ferrobay"_s), std::nullopt);
}

void TestLoginItem::enabled_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("enabled");
    // Only Hidden=true in the [Desktop Entry] group disables the entry; blanks around '=' are
    // tolerated, and the same key in an action group is ignored.
    QTest::newRow("plain entry") << QByteArray("[Desktop Entry]\nType=Application\nExec=ferrobay\n") << true;
    QTest::newRow("Hidden=true") << QByteArray("[Desktop Entry]\nExec=ferrobay\nHidden=true\n") << false;
    QTest::newRow("Hidden with blanks") << QByteArray("[Desktop Entry]\nHidden = true\nExec=ferrobay\n") << false;
    QTest::newRow("Hidden=false") << QByteArray("[Desktop Entry]\nExec=ferrobay\nHidden=false\n") << true;
    QTest::newRow("Hidden in another group") << QByteArray("[Desktop Entry]\nExec=ferrobay\n[Desktop Action x]\nHidden=true\n")
                                             << true;
}

void TestLoginItem::enabled()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, enabled);
    TestHome home;
    // Writes the entry directly, bypassing setEnabled, so isEnabled is judged on exactly these
    // bytes.
    home.write(u".config/autostart/ferrobay.desktop"_s, entry);
    QCOMPARE(LoginItem::isEnabled(), enabled);
    // Enabling over a hidden entry replaces it.
    QCOMPARE(LoginItem::setEnabled(true, u"/usr/bin/ferrobay"_s), std::nullopt);
    QVERIFY(LoginItem::isEnabled());
}

void TestLoginItem::execValue_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << u"/usr/lib/ferrobay/ferrobay"_s << u"/usr/lib/ferrobay/ferrobay"_s;
    // A path containing a blank is wrapped in double quotes.
    QTest::newRow("blank") << u"/opt/My Apps/ferrobay"_s << u"\"/opt/My Apps/ferrobay\""_s;
    // Inside quotes " ` $ \ take a backslash, and the file's own escaping doubles backslashes.
    QTest::newRow("dollar") << u"/tmp/$x/ferrobay"_s << u"\"/tmp/\\\\$x/ferrobay\""_s;
    QTest::newRow("double quote") << u"/tmp/a\"b/ferrobay"_s << u"\"/tmp/a\\\\\"b/ferrobay\""_s;
    // Traced: the one backslash in a\b gets a backslash inside the quotes, giving two, and the
    // file's escaping doubles them to four, which the C++ literal spells with eight.
    QTest::newRow("backslash") << u"/tmp/a\\b/ferrobay"_s << u"\"/tmp/a\\\\\\\\b/ferrobay\""_s;
    // A percent sign is doubled, and since the path has no blank it stays unquoted.
    QTest::newRow("percent") << u"/tmp/100%/ferrobay"_s << u"/tmp/100%%/ferrobay"_s;
}

void TestLoginItem::execValue()
{
    QFETCH(QString, executable);
    QFETCH(QString, exec);
    QCOMPARE(LoginItem::execValue(executable), exec);
}

void TestLoginItem::failedWriteSaysWhy()
{
    TestHome home;
    // A file where the folder should be: no write can succeed, not even as root.
    home.write(u".config/autostart"_s, "in the way");
    // setEnabled returns nullopt on success and a message on failure.
    const std::optional<QString> problem = LoginItem::setEnabled(true, u"/usr/bin/ferrobay"_s);
    QVERIFY(problem.has_value());
    // The message names the autostart folder; QVERIFY2 prints it if it does not.
    QVERIFY2(problem->contains(u"autostart"_s), qPrintable(*problem));
    QVERIFY(!LoginItem::isEnabled());
}

void TestLoginItem::fullDiskKeepsTheEntry()
{
    TestHome home;
    QCOMPARE(LoginItem::setEnabled(true, u"/usr/bin/ferrobay"_s), std::nullopt);
    QFile entry(LoginItem::entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray before = entry.readAll();
    entry.close();
    std::optional<QString> problem;
    {
        // Within this block any write that grows a file fails; the limit is lifted when the block
        // ends, before the entry is read back.
        const FileSizeLimit full(0);
        problem = LoginItem::setEnabled(true, u"/opt/other/ferrobay"_s);
    }
    QVERIFY(problem.has_value());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The failed rewrite left the earlier entry byte for byte, so it stays enabled with its old
    // Exec line.
    QCOMPARE(entry.readAll(), before);
    QVERIFY(LoginItem::isEnabled());
}

QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
