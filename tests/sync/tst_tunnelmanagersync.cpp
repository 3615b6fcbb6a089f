/*
 * Checks that TunnelManager instances on separate simulated machines share one host list through a
 * single sync file in a common folder. Each test builds Machine values through machine(), each
 * with its own directory, settings and hosts.json but the same folder. The test then saves, writes
 * the sync file directly or calls pollOnce, and waits with QTRY macros for the other manager to
 * take the list over. The cases cover that an adopted list is not written back, that hosts removed
 * elsewhere lose their tunnels, that broken, duplicate-id or path-like input is contained, and
 * that both import formats merge and push. init gives every test a fresh TestHome, shared folder
 * and fake ssh; cleanup drops them.
 */
#include "manager/TunnelManager.h"
#include "model/HostJson.h"
#include "platform/Settings.h"
#include "sync/Backup.h"
#include "sync/FolderSync.h"
#include "support/FileSizeLimit.h"
#include "support/FolderSyncPoll.h"
#include "support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for ssh: stays up until it is stopped.
const QByteArray sleepingSsh = "#!/bin/sh\nexec sleep 1000\n";

// Returns an empty array when the file cannot be opened, so a missing file simply fails a
// comparison against expected bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Comparing this before and after an action shows that a file was not rewritten, even when its
// bytes would be the same.
QDateTime modified(const QString &path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// The hostname is derived from the name, e.g. "One" gives "one.example". The id is left as SSHHost
// sets it by default.
SSHHost host(const QString &name, bool connectOnStartup = false)
{
    SSHHost h;
    h.name = name;
    h.hostname = name.toLower() + u".example"_s;
    h.connectOnStartup = connectOnStartup;
    return h;
}

// Used where ids may differ between lists, so that only the names and their order are compared.
QStringList namesOf(const QList<SSHHost> &hosts)
{
    QStringList names;
    for (const SSHHost &h : hosts)
        names.append(h.name);
    return names;
}

// One machine: its own host file, logs and settings, possibly sharing the sync folder.
struct Machine
{
    // Root of this machine's hosts.json, logs, settings.conf and PAC cache, all kept apart from
    // the other machines.
    QString dir;
    // Declared before manager, so it is destroyed after it. The manager holds a raw pointer to
    // these settings through TunnelManagerOptions.
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<TunnelManager> manager;

    QString hostsFile() const { return dir + u"/hosts.json"_s; }
    QString logDir() const { return dir + u"/logs"_s; }
    // Lets tests reach the manager as a->save() instead of a.manager->save().
    TunnelManager *operator->() const { return manager.get(); }
};

} // namespace

class TestTunnelManagerSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void saveIsAdoptedElsewhereAndNotEchoed();
    void hostsGoneElsewhereAreDisconnectedHere();
    void emptyListDisconnectsEverything();
    void undecodableSyncFileIsIgnoredUntilItChanges();
    void adoptionOnFullDiskKeepsHostsFile();
    void adoptedDuplicateIdsGetNewOnes();
    void startupAdoptsTheFolderList();
    void saveAndFolderSettings();
    void hostileSyncFileStaysInsideFolders();
    void coreTunnelImport();
    void ownBackupImport();

private:
    // With synced false, no sync folder is stored in the settings, so the manager starts without a
    // folder.
    Machine machine(const QString &name, const QList<SSHHost> &stored = {}, bool synced = true) const;
    QString syncFile() const { return m_folder + u'/' + FolderSync::syncFileName; }

    std::unique_ptr<TestHome> m_home;
    QString m_folder;
    QString m_ssh;
};

void TestTunnelManagerSync::init()
{
    m_home = std::make_unique<TestHome>();
    m_folder = m_home->path() + u"/Shared"_s;
    QVERIFY(QDir().mkpath(m_folder));
    // The script is written under bin/, which hostileSyncFileStaysInsideFolders treats as an
    // allowed location.
    m_ssh = m_home->write(u"bin/ssh"_s, sleepingSsh);
    // Owner read and execute only, which is enough for the manager to run it as its ssh program.
    QFile::setPermissions(m_ssh, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

void TestTunnelManagerSync::cleanup()
{
    m_home.reset();
}

Machine TestTunnelManagerSync::machine(const QString &name, const QList<SSHHost> &stored, bool synced) const
{
    Machine m;
    m.dir = m_home->path() + u'/' + name;
    QDir().mkpath(m.dir);
    // Without stored hosts no hosts.json is written, so such a machine starts with no host file.
    if (!stored.isEmpty())
        m_home->write(name + u"/hosts.json"_s, HostJson::encodeList(stored));
    m.settings = Settings::open(m.dir + u"/settings.conf"_s);
    // Set before the manager is constructed, so the manager finds the folder during construction.
    if (synced)
        m.settings->setValue(Settings::syncFolderPath, m_folder);

    TunnelManagerOptions o;
    o.hostsFile = m.hostsFile();
    o.logDir = m.logDir();
    o.pacCacheFile = m.dir + u"/proxy.pac.cache"_s; // each machine keeps its own
    o.askpassDir = m_home->runtimeDir();
    o.settings = m.settings.get();
    o.sshProgram = m_ssh;
    o.second = 1ms;
    o.settleSeconds = 5;
    o.pacPort = 0;
    o.startPacServer = false;
    // A short poll interval lets the QTRY waits see another machine's changes quickly.
    o.syncPollInterval = 10ms;
    m.manager = std::make_unique<TunnelManager>(o);
    return m;
}

void TestTunnelManagerSync::saveIsAdoptedElsewhereAndNotEchoed()
{
    Machine a = machine(u"a"_s);
    Machine b = machine(u"b"_s);
    // A window that saves on every change must not push a received list back either.
    connect(b.manager.get(), &TunnelManager::hostsChanged, b.manager.get(), [&b] { b->save(); });

    const QList<SSHHost> hosts = {host(u"One"_s), host(u"Two"_s)};
    a->setHosts(hosts);
    a->save();
    // The pushed bytes and their modification time are kept to prove later that b's adoption never
    // rewrote the file.
    const QByteArray pushed = readAll(syncFile());
    const QDateTime pushedAt = modified(syncFile());
    QCOMPARE(pushed, HostJson::encodeList(hosts));

    // b adopts the list through its own poll. Its hooked save must neither change the sync file's
    // bytes nor touch its timestamp.
    QTRY_COMPARE(b->hosts(), hosts);
    QCOMPARE(readAll(b.hostsFile()), pushed);
    QVERIFY(!b->isReceivingFolderUpdate());
    QCOMPARE(readAll(syncFile()), pushed);
    QCOMPARE(modified(syncFile()), pushedAt);

    // Nor does the writer take its own push for news.
    QSignalSpy aChanged(a.manager.get(), &TunnelManager::hostsChanged);
    // A poll that reads back a's own push must not emit hostsChanged.
    pollOnce(*a->folderSync());
    QCOMPARE(aChanged.size(), 0);
}

void TestTunnelManagerSync::hostsGoneElsewhereAreDisconnectedHere()
{
    const QList<SSHHost> hosts = {host(u"Gone"_s), host(u"Edited"_s), host(u"Idle"_s)};
    Machine a = machine(u"a"_s, hosts);
    Machine b = machine(u"b"_s, hosts);
    // Only Gone and Edited are connected; since the fake ssh just sleeps, both processes stay up
    // until they are stopped.
    for (const SSHHost &h : hosts.first(2))
        b->connect(h);
    QTRY_COMPARE(b->status(hosts[1].id).kind, ConnectionStatus::Connected);
    QTRY_COMPARE(b->status(hosts[0].id).kind, ConnectionStatus::Connected);
    const qint64 editedPid = b->processId(hosts[1].id);

    SSHHost edited = hosts[1];
    edited.port = 2222;
    // Elsewhere, Gone is removed and Edited gets port 2222, while Idle stays.
    a->setHosts({edited, hosts[2]});
    a->save();

    QTRY_COMPARE(b->hosts(), a->hosts());
    QCOMPARE(b->status(hosts[0].id).kind, ConnectionStatus::Disconnected);
    QCOMPARE(b->processId(hosts[0].id), 0);
    // The edited host keeps its running tunnel, started with the old definition.
    QCOMPARE(b->status(edited.id).kind, ConnectionStatus::Connected);
    QCOMPARE(b->processId(edited.id), editedPid);
    // Polled rather than checked once, giving the stopped process time to go; only the Edited
    // tunnel is left.
    QTRY_COMPARE(b->runningProcessCount(), 1);
}

void TestTunnelManagerSync::emptyListDisconnectsEverything()
{
    const QList<SSHHost> hosts = {host(u"One"_s), host(u"Two"_s)};
    Machine b = machine(u"b"_s, hosts);
    for (const SSHHost &h : hosts)
        b->connect(h);
    QTRY_COMPARE(b->runningProcessCount(), 2);

    // An empty list in the folder is adopted like any other list: it is not treated as absent.
    Backup::write(syncFile(), {});
    QTRY_VERIFY(b->hosts().isEmpty());
    for (const SSHHost &h : hosts)
        QCOMPARE(b->status(h.id).kind, ConnectionStatus::Disconnected);
    // The adopted empty list is also stored locally, as a JSON empty array.
    QCOMPARE(readAll(b.hostsFile()), "[]"_ba);
    QTRY_COMPARE(b->runningProcessCount(), 0);
}

void TestTunnelManagerSync::undecodableSyncFileIsIgnoredUntilItChanges()
{
    const QList<SSHHost> local = {host(u"Local"_s)};
    const QByteArray broken = R"([{"name":"Half)"_ba;
    // The truncated JSON is in place before b starts, so both its startup read and its later polls
    // meet it.
    m_home->write(u"Shared/ferrobay-sync.json"_s, broken);
    Machine b = machine(u"b"_s, local);
    QCOMPARE(b->hosts(), local);

    QSignalSpy changed(b.manager.get(), &TunnelManager::hostsChanged);
    // Two polls show that the undecodable file is neither adopted nor reported again.
    pollOnce(*b->folderSync());
    pollOnce(*b->folderSync());
    QCOMPARE(changed.size(), 0);
    QCOMPARE(readAll(b.hostsFile()), HostJson::encodeList(local));
    // b does not overwrite the broken file with its own list.
    QCOMPARE(readAll(syncFile()), broken);

    const QList<SSHHost> fixed = {host(u"Fixed"_s)};
    // Once the file holds a valid list, it is adopted on the next poll.
    Backup::write(syncFile(), fixed);
    QTRY_COMPARE(b->hosts(), fixed);
}

void TestTunnelManagerSync::adoptionOnFullDiskKeepsHostsFile()
{
    const QList<SSHHost> local = {host(u"Local"_s), host(u"Other"_s)};
    Machine b = machine(u"b"_s, local);
    const QByteArray before = readAll(b.hostsFile());
    const QList<SSHHost> shared = {host(u"Shared"_s)};
    Backup::write(syncFile(), shared);
    {
        // While this FileSizeLimit of 0 is in scope, b must still take the folder list over in
        // memory.
        const FileSizeLimit full(0);
        QTRY_COMPARE(b->hosts(), shared);
    }
    // Afterwards hosts.json still holds the bytes from before, and no other file matching
    // hosts.json*, hidden ones included, is left next to it.
    QCOMPARE(readAll(b.hostsFile()), before);
    QCOMPARE(QDir(b.dir).entryList({u"hosts.json*"_s}, QDir::Files | QDir::Hidden), QStringList{u"hosts.json"_s});
}

void TestTunnelManagerSync::adoptedDuplicateIdsGetNewOnes()
{
    QList<SSHHost> shared = {host(u"One"_s), host(u"Two"_s), host(u"Three"_s)};
    // The third host now carries the first host's id, so the adopted list holds a duplicate id.
    shared[2].id = shared[0].id;
    // Both machines first see an empty folder list, so the later write reaches them as a change to
    // a known folder.
    Backup::write(syncFile(), {});
    Machine a = machine(u"a"_s);
    Machine b = machine(u"b"_s);
    pollOnce(*a->folderSync());
    pollOnce(*b->folderSync());

    m_home->write(u"Shared/ferrobay-sync.json"_s, HostJson::encodeList(shared));
    QTRY_COMPARE(namesOf(b->hosts()), namesOf(shared));
    QTRY_COMPARE(namesOf(a->hosts()), namesOf(shared));
    QCOMPARE(b->hosts()[0].id, shared[0].id);
    // The first host keeps its id. The third gets an id that differs from both the first and the
    // second.
    QVERIFY(b->hosts()[2].id != shared[0].id && b->hosts()[2].id != shared[1].id);
    // Both machines give the host the same new id, and store it.
    QCOMPARE(a->hosts(), b->hosts());
    QCOMPARE(readAll(b.hostsFile()), HostJson::encodeList(b->hosts()));

    // Deleting by the first host's original id removes only One. Three now has its own id and
    // survives.
    b->deleteHost(shared[0].id);
    QCOMPARE(namesOf(b->hosts()), (QStringList{u"Two"_s, u"Three"_s}));
}

void TestTunnelManagerSync::startupAdoptsTheFolderList()
{
    const SSHHost goneElsewhere = host(u"Gone elsewhere"_s, true);
    const SSHHost shared = host(u"Shared"_s, true);
    SSHHost sharedEdited = shared;
    sharedEdited.port = 2222;
    const SSHHost addedElsewhere = host(u"Added elsewhere"_s, true);
    const QList<SSHHost> folderList = {sharedEdited, addedElsewhere};
    Backup::write(syncFile(), folderList);
    // Startup must not push: the sync file's timestamp is checked against this both right after
    // construction and after the first poll.
    const QDateTime pushedAt = modified(syncFile());

    // Locally, b has Gone elsewhere and the unedited Shared, both marked to connect on startup.
    Machine b = machine(u"b"_s, {goneElsewhere, shared});
    const QByteArray storedLocally = readAll(b.hostsFile());
    QCOMPARE(b->hosts(), folderList);
    // Started from hosts.json a moment before the folder was read: the host the folder no
    // longer has is stopped, the shared one keeps running, the new one is not started.
    QCOMPARE(b->processId(goneElsewhere.id), 0);
    QCOMPARE(b->status(goneElsewhere.id).kind, ConnectionStatus::Disconnected);
    // Shared was started from hosts.json and is not restarted for its edited port.
    QCOMPARE(b->status(shared.id).kind, ConnectionStatus::Connecting);
    QCOMPARE(b->processId(addedElsewhere.id), 0);
    QCOMPARE(readAll(b.hostsFile()), storedLocally);
    QCOMPARE(modified(syncFile()), pushedAt);

    // The first poll adopts the list properly, which also stores it.
    QTRY_COMPARE(readAll(b.hostsFile()), HostJson::encodeList(folderList));
    QTRY_VERIFY(b->processId(shared.id) != 0);
    // A host that arrives through the folder gets no status entry at all, so it was never started.
    QVERIFY(!b->statuses().contains(addedElsewhere.id));
    QCOMPARE(modified(syncFile()), pushedAt);
}

void TestTunnelManagerSync::saveAndFolderSettings()
{
    Machine b = machine(u"b"_s, {host(u"Local"_s)}, false);
    QVERIFY(!b->folderSync()->hasFolder());
    // With no folder set, saving writes only the local file.
    b->save();
    QVERIFY(!QFile::exists(syncFile()));

    // The settings window: choose the folder, then push at once so the folder's old list
    // does not replace ours.
    Backup::write(syncFile(), {host(u"Old"_s)});
    b->folderSync()->setFolder(QUrl::fromLocalFile(m_folder));
    b->folderSync()->push(b->hosts());
    QCOMPARE(readAll(syncFile()), HostJson::encodeList(b->hosts()));
    // After the push, the poll finds b's own list, so Local stays and Old is not adopted.
    pollOnce(*b->folderSync());
    QCOMPARE(namesOf(b->hosts()), QStringList{u"Local"_s});

    QList<SSHHost> more = b->hosts();
    more.append(host(u"More"_s));
    b->setHosts(more);
    b->save();
    QCOMPARE(readAll(syncFile()), HostJson::encodeList(more));

    // Once disabled, saves stop reaching the folder: the sync file keeps the list with More while
    // hosts.json becomes an empty array.
    b->folderSync()->disable();
    b->setHosts({});
    b->save();
    QCOMPARE(readAll(syncFile()), HostJson::encodeList(more));
    QCOMPARE(readAll(b.hostsFile()), "[]"_ba);
}

void TestTunnelManagerSync::hostileSyncFileStaysInsideFolders()
{
    // A name made of parent-directory steps, used to check that names never turn into paths.
    SSHHost escaping = host(u"../../../../escape"_s);
    escaping.hostname = u"x.example"_s;
    SSHHost huge = host(u"Huge"_s);
    // Tags of 1 << 20, that is 1,048,576 characters, must also be adopted without harm.
    huge.tags = QString(1 << 20, u'x');
    Machine b = machine(u"b"_s);
    Backup::write(syncFile(), {escaping, huge});
    QTRY_COMPARE(namesOf(b->hosts()), (QStringList{escaping.name, huge.name}));
    // The first host is the one with the path-like name; connecting it creates its log file.
    b->connect(b->hosts().first());
    QCOMPARE(b->status(escaping.id).kind, ConnectionStatus::Connecting);
    // Exactly one log file appears, inside logDir, with the slashes of the name not turned into
    // directories.
    QTRY_COMPARE(QDir(b.logDir()).entryList(QDir::Files | QDir::Hidden), QStringList{u"_._.._.._.._escape.log"_s});

    QStringList outside;
    // Walks every file under the test home, hidden ones too. Anything outside b's directory, the
    // shared folder and bin/ is collected as an escape.
    QDirIterator files(m_home->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.startsWith(b.dir + u'/') && !path.startsWith(m_folder + u'/') && !path.startsWith(m_home->path() + u"/bin/"_s))
            outside.append(path);
    }
    QCOMPARE(outside, QStringList());
}

void TestTunnelManagerSync::coreTunnelImport()
{
    const QString data = QStringLiteral(FERROBAY_TEST_DATA) + u"/sync/data/"_s;
    Machine b = machine(u"b"_s, {host(u"Alias"_s)});
    const QList<SSHHost> before = b->hosts();

    // The pair is read as added and skipped counts. A file that is not JSON adds nothing, changes
    // nothing and pushes nothing.
    QCOMPARE(b->importFromCoreTunnel(data + u"not-json.coretunnel"_s), (std::pair{0, 0}));
    QCOMPARE(b->hosts(), before);
    QVERIFY(!QFile::exists(syncFile()));

    // Five entries are added after Alias. The one skipped entry matches the existing Alias, which
    // stays as it was.
    QCOMPARE(b->importFromCoreTunnel(data + u"addresses.coretunnel"_s), (std::pair{5, 1}));
    QCOMPARE(namesOf(b->hosts()), (QStringList{u"Alias"_s, u"IP"_s, u"Domain"_s, u"IPv6"_s,
                                               u"Digit first"_s, u"No address"_s}));
    QCOMPARE(b->hosts().first(), before.first());
    QCOMPARE(readAll(b.hostsFile()), HostJson::encodeList(b->hosts()));
    // A successful import is saved locally and pushed to the folder.
    QCOMPARE(readAll(syncFile()), HostJson::encodeList(b->hosts()));

    // Importing the same file again adds nothing and skips all six of its entries.
    QCOMPARE(b->importFromCoreTunnel(data + u"addresses.coretunnel"_s), (std::pair{0, 6}));
    QCOMPARE(b->hosts().size(), 6);
}

void TestTunnelManagerSync::ownBackupImport()
{
    const QList<SSHHost> local = {host(u"A"_s), host(u"B"_s)};
    Machine b = machine(u"b"_s, local);
    const QString backup = m_home->path() + u"/ferrobay-backup.json"_s;

    // A missing backup file gives nullopt.
    QCOMPARE(b->importFerrobayBackup(backup), std::nullopt);
    m_home->write(u"ferrobay-backup.json"_s, R"([{"name":"C"},{"name":"D","port":"22"}])"_ba);
    // A port given as a string fails the whole file: C, which looks valid, is not imported either,
    // and nothing is pushed.
    QCOMPARE(b->importFerrobayBackup(backup), std::nullopt);
    QCOMPARE(b->hosts(), local);
    QVERIFY(!QFile::exists(syncFile()));

    QVERIFY(Backup::write(backup, b->hosts()));
    // A backup of the current list adds nothing and skips both hosts.
    QCOMPARE(b->importFerrobayBackup(backup), (std::pair{0, 2}));
    QCOMPARE(b->hosts(), local);

    const SSHHost c = host(u"C"_s);
    const SSHHost d = host(u"D"_s);
    // The middle host is a new A with the same name as the existing one; it is the one entry
    // skipped.
    QVERIFY(Backup::write(backup, {c, host(u"A"_s), d}));
    QSignalSpy changed(b.manager.get(), &TunnelManager::hostsChanged);
    QCOMPARE(b->importFerrobayBackup(backup), (std::pair{2, 1}));
    QCOMPARE(changed.size(), 1); // one change for the whole file, however many hosts
    // New hosts are appended after the existing ones, in file order.
    QCOMPARE(b->hosts(), (local + QList<SSHHost>{c, d}));
    QCOMPARE(readAll(b.hostsFile()), HostJson::encodeList(b->hosts()));
    QCOMPARE(readAll(syncFile()), HostJson::encodeList(b->hosts()));
}

// GUI-less test main: these tests use no widgets.
QTEST_GUILESS_MAIN(TestTunnelManagerSync)
#include "tst_tunnelmanagersync.moc"
