/*
 * Tests FolderSync, which keeps the host list in a shared file inside a folder the user chooses:
 * push writes the list there and a poll reads it back, emitting hostsReceived only for a list it
 * neither wrote nor already announced. Each test gets a fresh TestHome, settings opened from that
 * home's settings file and a created folder; the folder path is stored under
 * Settings::syncFolderPath, which a new FolderSync reads when constructed. Tests call pollOnce
 * between steps, or pass an interval for timed polling. The cases cover choosing and dropping the
 * folder, writes that keep the old file or a link's target, change detection by content,
 * half-written and unusable files, and polls overtaken by a push or by the owner's destruction.
 */
#include "model/HostJson.h"
#include "platform/Settings.h"
#include "sync/Backup.h"
#include "sync/FolderSync.h"
#include "support/FileSizeLimit.h"
#include "support/FolderSyncPoll.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QList<SSHHost>)

namespace {

QList<SSHHost> hostsNamed(const QStringList &names)
{
    QList<SSHHost> hosts;
    for (const QString &name : names) {
        SSHHost host;
        // A version 5 uuid from the null namespace and the name: the same name always gives the
        // same id, so lists built twice compare equal.
        host.id = QUuid::createUuidV5(QUuid(), name); // the same list each time
        host.name = name;
        host.hostname = u"h.example"_s;
        hosts.append(host);
    }
    return hosts;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QDateTime modified(const QString &path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// Another machine's sync client writing the file in place, with the date it chooses.
void writeInPlace(const QString &path, const QByteArray &bytes, const QDateTime &date = {})
{
    QFile file(path);
    // Truncate rewrites the file in place instead of replacing it, as a sync client would.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    // Flushed before the date is set, so no buffered bytes written later change the modification
    // time again.
    file.flush();
    // With no date given, the file keeps the time its write gave it.
    if (date.isValid())
        QVERIFY(file.setFileTime(date, QFileDevice::FileModificationTime));
}

} // namespace

class TestFolderSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void folderFromSettings_data();
    void folderFromSettings();
    void setFolderThenDisable();
    void pushWritesTheHostList();
    void ownPushIsNotAdopted();
    void changeDetection_data();
    void changeDetection();
    void brokenFileIsRetriedOnlyWhenItChanges();
    void firstPollAdoptsTheFolderList();
    void pollingFindsChangesOnItsOwn();
    void pollOvertakenByPushIsDropped();
    void pushReplacesALinkRatherThanItsTarget();
    void pushOnFullDiskKeepsTheSyncFile();
    void unusableSyncFilesAreIgnored_data();
    void unusableSyncFilesAreIgnored();

private:
    QString syncFile() const { return m_folder + u'/' + FolderSync::syncFileName; }

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    QString m_folder;
};

void TestFolderSync::init()
{
    m_home = std::make_unique<TestHome>();
    // The settings file lies inside the temporary home, so stored folder paths never reach the
    // real settings.
    m_settings = Settings::open(m_home->settingsFile());
    m_folder = m_home->path() + u"/Shared Drive/Ferrobay"_s;
    QVERIFY(QDir().mkpath(m_folder));
}

void TestFolderSync::cleanup()
{
    // Settings go before the home, while its folder and environment still exist.
    m_settings.reset();
    m_home.reset();
}

void TestFolderSync::folderFromSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("enabled");

    // Only an absolute path enables sync; an empty or relative value counts as no folder.
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("empty text") << QVariant(QString()) << false;
    QTest::newRow("relative path") << QVariant(u"Dropbox/Ferrobay"_s) << false;
    QTest::newRow("absolute path") << QVariant(u"/srv/share"_s) << true;
}

void TestFolderSync::folderFromSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, enabled);
    if (stored.isValid())
        m_settings->setValue(Settings::syncFolderPath, stored);

    const FolderSync sync(m_settings.get());
    QCOMPARE(sync.hasFolder(), enabled);
    QCOMPARE(sync.folderURL(), enabled ? QUrl::fromLocalFile(stored.toString()) : QUrl());
    QCOMPARE(sync.syncFilePath(), enabled ? stored.toString() + u"/ferrobay-sync.json"_s : QString());
    // Constructing with a stored folder does not start polling on its own.
    QVERIFY(!sync.isPolling());
}

void TestFolderSync::setFolderThenDisable()
{
    FolderSync sync(m_settings.get(), 10ms);
    QSignalSpy folderChanged(&sync, &FolderSync::folderChanged);

    sync.setFolder(QUrl::fromLocalFile(m_folder));
    QCOMPARE(sync.folderURL().toLocalFile(), m_folder);
    QCOMPARE(m_settings->value(Settings::syncFolderPath).toString(), m_folder);
    QVERIFY(sync.isPolling());
    QCOMPARE(folderChanged.size(), 1);
    // A second FolderSync reading the same settings finds the stored folder.
    QCOMPARE(FolderSync(m_settings.get()).folderURL(), sync.folderURL());

    sync.push(hostsNamed({u"A"_s}));
    // disable removes the stored key, stops polling and emits folderChanged a second time.
    sync.disable();
    QVERIFY(!sync.hasFolder());
    QVERIFY(!sync.isPolling());
    QVERIFY(!m_settings->contains(Settings::syncFolderPath));
    QCOMPARE(folderChanged.size(), 2);
    // Turning sync off keeps the shared file; nothing is pushed afterwards.
    QCOMPARE(readAll(syncFile()), HostJson::encodeList(hostsNamed({u"A"_s})));
    QSignalSpy received(&sync, &FolderSync::hostsReceived);
    sync.push(hostsNamed({u"B"_s}));
    writeInPlace(syncFile(), "[]");
    // With no folder, checkForExternalChange starts no poll, and the push before it wrote nothing.
    QVERIFY(!sync.checkForExternalChange());
    QCOMPARE(received.size(), 0);
    QCOMPARE(readAll(syncFile()), "[]"_ba);

    // Only local folders can be chosen.
    sync.setFolder(QUrl(u"https://example.com/share"_s));
    QVERIFY(!sync.hasFolder());
}

void TestFolderSync::pushWritesTheHostList()
{
    // Built with empty settings, this instance has no folder, so its push writes nothing.
    FolderSync off(m_settings.get());
    off.push(hostsNamed({u"A"_s}));
    QVERIFY(!QFile::exists(syncFile()));

    FolderSync sync(m_settings.get());
    sync.setFolder(QUrl::fromLocalFile(m_folder));
    const QList<SSHHost> hosts = hostsNamed({u"A"_s, u"B"_s});
    sync.push(hosts);
    QCOMPARE(readAll(syncFile()), HostJson::encodeList(hosts));
    QCOMPARE(sync.readHosts(), hosts);
    // Hidden files are listed too, so a leftover temporary file starting with a dot would show up
    // here.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{FolderSync::syncFileName});

    // An unmounted share is not recreated as an empty local folder.
    const QString gone = m_home->path() + u"/unmounted"_s;
    // A folder that does not exist is not created by push, and readHosts then gives nullopt.
    sync.setFolder(QUrl::fromLocalFile(gone));
    sync.push(hosts);
    QVERIFY(!QFileInfo::exists(gone));
    QCOMPARE(sync.readHosts(), std::nullopt);
}

void TestFolderSync::ownPushIsNotAdopted()
{
    FolderSync sync(m_settings.get());
    sync.setFolder(QUrl::fromLocalFile(m_folder));
    QSignalSpy received(&sync, &FolderSync::hostsReceived);
    sync.push(hostsNamed({u"A"_s}));
    // Each poll finds only the bytes this instance pushed, so nothing is announced even after the
    // second push changes the file.
    pollOnce(sync);
    sync.push(hostsNamed({u"A"_s, u"B"_s}));
    pollOnce(sync);
    pollOnce(sync);
    QCOMPARE(received.size(), 0);
}

void TestFolderSync::changeDetection_data()
{
    QTest::addColumn<bool>("newContent");
    QTest::addColumn<bool>("newDate");
    QTest::addColumn<bool>("adopted");

    QTest::newRow("new content, new date") << true << true << true;
    // Shared folders keep dates to the second or two, and sync clients preserve the writer's
    // date: an edit made in the same second as our own push must still be seen.
    QTest::newRow("new content, same date") << true << false << true;
    QTest::newRow("only touched: nothing new to adopt") << false << true << false;
    QTest::newRow("untouched") << false << false << false;
}

void TestFolderSync::changeDetection()
{
    QFETCH(bool, newContent);
    QFETCH(bool, newDate);
    QFETCH(bool, adopted);

    FolderSync sync(m_settings.get());
    sync.setFolder(QUrl::fromLocalFile(m_folder));
    QSignalSpy received(&sync, &FolderSync::hostsReceived);
    const QList<SSHHost> ours = hostsNamed({u"Ours"_s});
    const QList<SSHHost> theirs = hostsNamed({u"Theirs"_s});
    sync.push(ours);
    const QDateTime pushedAt = modified(syncFile());

    // In the "same date" row the date is set back to pushedAt, so only the content differs; it is
    // still adopted because detection compares content, not only the time.
    writeInPlace(syncFile(), HostJson::encodeList(newContent ? theirs : ours),
                 newDate ? pushedAt.addSecs(2) : pushedAt);
    // Confirms the row's date condition really holds on this file system before polling.
    QCOMPARE(modified(syncFile()) == pushedAt, !newDate);
    pollOnce(sync);
    QCOMPARE(received.size(), adopted ? 1 : 0);
    if (adopted) {
        QCOMPARE(received.first().at(0).value<QList<SSHHost>>(), theirs);
        // The signal carries the decoded list and the raw bytes it came from.
        QCOMPARE(received.first().at(1).toByteArray(), HostJson::encodeList(theirs));
    }

    // Each change is announced once.
    pollOnce(sync);
    QCOMPARE(received.size(), adopted ? 1 : 0);
}

void TestFolderSync::brokenFileIsRetriedOnlyWhenItChanges()
{
    FolderSync sync(m_settings.get());
    sync.setFolder(QUrl::fromLocalFile(m_folder));
    QSignalSpy received(&sync, &FolderSync::hostsReceived);
    sync.push(hostsNamed({u"Ours"_s}));
    const QDateTime date = modified(syncFile()).addSecs(1);
    const QList<SSHHost> theirs = hostsNamed({u"One"_s, u"Two"_s, u"Three"_s});
    const QByteArray complete = HostJson::encodeList(theirs);

    // Caught half-written: nothing of it is adopted, not even the hosts already complete.
    writeInPlace(syncFile(), complete.left(complete.indexOf("},{") + 1), date);
    pollOnce(sync);
    // The second poll sees the same broken bytes and must not announce anything or retry the
    // decode.
    pollOnce(sync);
    QCOMPARE(received.size(), 0);

    // Finished within the same second.
    writeInPlace(syncFile(), complete, date);
    pollOnce(sync);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().first().value<QList<SSHHost>>(), theirs);

    // "not json" is passed over, then "[]" is adopted as an empty list, bringing the count to 2.
    writeInPlace(syncFile(), "not json", date.addSecs(1));
    pollOnce(sync);
    writeInPlace(syncFile(), "[]", date.addSecs(2));
    pollOnce(sync);
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.last().first().value<QList<SSHHost>>(), QList<SSHHost>());
}

void TestFolderSync::firstPollAdoptsTheFolderList()
{
    const QList<SSHHost> theirs = hostsNamed({u"Theirs"_s});
    // The file exists before any FolderSync is made, so nothing of it has been seen or pushed yet.
    writeInPlace(syncFile(), HostJson::encodeList(theirs));
    m_settings->setValue(Settings::syncFolderPath, m_folder);

    FolderSync sync(m_settings.get());
    QCOMPARE(sync.readHosts(), theirs);
    QSignalSpy received(&sync, &FolderSync::hostsReceived);
    pollOnce(sync);
    QCOMPARE(received.size(), 1);

    // Choosing the folder again forgets what was seen there, until the caller pushes.
    sync.setFolder(QUrl::fromLocalFile(m_folder));
    pollOnce(sync);
    QCOMPARE(received.size(), 2);
    sync.setFolder(QUrl::fromLocalFile(m_folder));
    // A push right after choosing the folder makes the file this instance's own, so the next poll
    // announces nothing.
    sync.push(hostsNamed({u"Ours"_s}));
    pollOnce(sync);
    QCOMPARE(received.size(), 2);
}

void TestFolderSync::pollingFindsChangesOnItsOwn()
{
    FolderSync sync(m_settings.get(), 10ms);
    sync.setFolder(QUrl::fromLocalFile(m_folder));
    sync.push(hostsNamed({u"Ours"_s}));
    QSignalSpy received(&sync, &FolderSync::hostsReceived);

    // otherMachine reads the same settings and so writes the same file; the 10 ms timer of sync
    // must find it without pollOnce.
    FolderSync otherMachine(m_settings.get());
    otherMachine.push(hostsNamed({u"Theirs"_s}));
    QVERIFY(received.wait());
    QCOMPARE(received.first().first().value<QList<SSHHost>>(), hostsNamed({u"Theirs"_s}));
}

void TestFolderSync::pollOvertakenByPushIsDropped()
{
    FolderSync sync(m_settings.get());
    sync.setFolder(QUrl::fromLocalFile(m_folder));
    sync.push(hostsNamed({u"Ours"_s}));
    QSignalSpy received(&sync, &FolderSync::hostsReceived);
    QSignalSpy finished(&sync, &FolderSync::pollFinished);

    // The poll may read the other machine's list, but the user saves before it reports back:
    // the save is the newer word and must not be undone by that older read.
    writeInPlace(syncFile(), HostJson::encodeList(hostsNamed({u"Theirs"_s})));
    // True means a poll started; the push below lands before finished.wait lets it report back.
    QVERIFY(sync.checkForExternalChange());
    sync.push(hostsNamed({u"Ours"_s, u"Saved"_s}));
    QVERIFY(finished.wait());
    // A further poll finds only the saved list, which this instance wrote, so the count stays 0.
    pollOnce(sync);
    QCOMPARE(received.size(), 0);

    // Nor may a poll outliving its owner deliver to it.
    auto doomed = std::make_unique<FolderSync>(m_settings.get());
    writeInPlace(syncFile(), "[]");
    // A poll is started and its owner destroyed at once; waiting for the thread pool and then
    // running queued events would deliver to the freed object if the poll still reached it.
    QVERIFY(doomed->checkForExternalChange());
    doomed.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void TestFolderSync::pushReplacesALinkRatherThanItsTarget()
{
    const QString elsewhere = m_home->write(u".bashrc"_s, "export PATH=/usr/bin\n");
    // The sync file starts as a symbolic link to another file in the home.
    QVERIFY(QFile::link(elsewhere, syncFile()));

    FolderSync sync(m_settings.get());
    sync.setFolder(QUrl::fromLocalFile(m_folder));
    sync.push(hostsNamed({u"A"_s}));
    // The link's target keeps its bytes; the push replaced the link itself with a regular file.
    QCOMPARE(readAll(elsewhere), "export PATH=/usr/bin\n"_ba);
    QVERIFY(!QFileInfo(syncFile()).isSymLink());
    QCOMPARE(readAll(syncFile()), HostJson::encodeList(hostsNamed({u"A"_s})));
}

void TestFolderSync::pushOnFullDiskKeepsTheSyncFile()
{
    FolderSync sync(m_settings.get());
    sync.setFolder(QUrl::fromLocalFile(m_folder));
    sync.push(hostsNamed({u"A"_s, u"B"_s}));
    const QByteArray before = readAll(syncFile());
    {
        // The zero limit applies only inside this block, to the second push.
        const FileSizeLimit full(0);
        sync.push(hostsNamed({u"A"_s, u"B"_s, u"C"_s}));
    }
    QCOMPARE(readAll(syncFile()), before);
    // No temporary file is left beside the sync file after the failed write.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{FolderSync::syncFileName});
    // readHosts still returns the list from the first push.
    QCOMPARE(sync.readHosts(), hostsNamed({u"A"_s, u"B"_s}));
}

void TestFolderSync::unusableSyncFilesAreIgnored_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a pipe, which would block the poll") << u"fifo"_s;
    QTest::newRow("a folder") << u"folder"_s;
    QTest::newRow("larger than any real list") << u"huge"_s;
    QTest::newRow("missing") << u"missing"_s;
}

void TestFolderSync::unusableSyncFilesAreIgnored()
{
    QFETCH(QString, kind);
    if (kind == u"fifo"_s) {
        QCOMPARE(::mkfifo(QFile::encodeName(syncFile()).constData(), 0600), 0);
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(syncFile()));
    } else if (kind == u"huge"_s) {
        // A valid list padded with white space beyond the limit.
        QFile file(syncFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("[]") == 2);
        QVERIFY(file.resize(Backup::maxFileSize + 1));
    }
    // The folder is stored after the file is prepared, so the new FolderSync starts already
    // pointing at it.
    m_settings->setValue(Settings::syncFolderPath, m_folder);
    FolderSync sync(m_settings.get());
    QSignalSpy received(&sync, &FolderSync::hostsReceived);
    pollOnce(sync);
    QCOMPARE(received.size(), 0);
    // Every kind gives no signal and nullopt, and the pipe must not block either the poll or
    // readHosts.
    QCOMPARE(sync.readHosts(), std::nullopt);
}

QTEST_GUILESS_MAIN(TestFolderSync)
#include "tst_foldersync.moc"
