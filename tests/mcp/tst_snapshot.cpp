/*
 * Tests Snapshot, which combines configured hosts with a listener map to report port and host
 * states, and SnapshotCache, which reloads the configuration when its sources change. Listener
 * maps come from parsing short lsof-style texts, where a null text stands for a probe that failed.
 * Hosts are decoded from JSON rule lists by HostJson. The loading tests write files into a fresh
 * TestHome and set values through Settings, then check what was loaded and that loading changed no
 * file. The last test puts a pipe or a link to /dev/zero where the hosts file should be and
 * requires loading to return with no hosts.
 */
#include "mcp/PortProbe.h"
#include "mcp/Snapshot.h"
#include "mcp/SnapshotCache.h"
#include "model/HostJson.h"
#include "platform/Settings.h"
#include "support/PipeUnblocker.h"
#include "support/TestHome.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <optional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A null text stands for a probe that could not run.
std::optional<ListenerMap> listeners(const QString &lsofOutput)
{
    // Keeps null and empty apart: QString() gives nullopt, while an empty non-null text parses to
    // an empty map. The appNote rows "no probe" and "nothing listening" rely on this difference.
    if (lsofOutput.isNull())
        return std::nullopt;
    return PortProbe::parse(lsofOutput);
}

SSHHost hostWithRules(const QByteArray &rulesJson)
{
    // Wraps the rules in an object holding only forwardingRules, so every other host field keeps
    // its default. An entry that doesn't decode ends the run through qFatal.
    const auto host = HostJson::decodeHost(
        QJsonDocument::fromJson("{\"forwardingRules\":" + rulesJson + '}').object());
    if (!host)
        qFatal("bad rules in the test table: %s", rulesJson.constData());
    return *host;
}

QStringList names(const QList<SSHHost> &hosts)
{
    QStringList result;
    for (const SSHHost &host : hosts)
        result.append(host.name);
    return result;
}

// Every file under the home with its size and modification time.
QStringList inventory(const QString &root)
{
    QStringList entries;
    // Hidden entries and subdirectories are included, so a file created anywhere under the home
    // shows up.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Size and modification time in milliseconds also catch a file rewritten in place, not
        // only one added or removed.
        entries.append(info.filePath() + u' ' + QString::number(info.size()) + u' '
                       + QString::number(info.lastModified().toMSecsSinceEpoch()));
    }
    // Sorted because the order of directory iteration is not fixed.
    entries.sort();
    return entries;
}

// The exact texts appNote is expected to return; rows compare them in full.
const QString appNotRunning =
    u"Note: the Ferrobay app doesn't appear to be running — no tunnel comes up until the user opens it."_s;
const QString lsofFailed = u"Note: lsof failed, so which ports are up is unknown."_s;

} // namespace

class TestSnapshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test function gets a new TestHome, released again in cleanup.
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    void portState_data();
    void portState();
    void hostStatus_data();
    void hostStatus();
    void appNote_data();
    void appNote();
    void loadsHosts_data();
    void loadsHosts();
    void loadsExceptions();
    void cacheReadsAgainOnlyWhatChanged();
    void cacheSeesQuickRewritesOfTheSameSize();
    void hostsFileThatIsNoRegularFile_data();
    void hostsFileThatIsNoRegularFile();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestSnapshot::portState_data()
{
    QTest::addColumn<QString>("lsof");
    QTest::addColumn<QString>("expected");

    // The texts use lsof field lines: p gives a pid, c a command and n an address ending in the
    // port. Each n line belongs to the p and c before it.
    QTest::newRow("no probe") << QString() << u"state unknown"_s;
    QTest::newRow("ssh listens") << u"p123\ncssh\nn127.0.0.1:1080\n"_s << u"up (ssh pid 123)"_s;
    QTest::newRow("ssh among others")
        << u"p9\ncnginx\nn*:1080\np123\ncssh\nn[::1]:1080\n"_s << u"up (ssh pid 123)"_s;
    // With several ssh listeners the state names the lowest pid, whatever order they are listed
    // in.
    QTest::newRow("two ssh processes: the lower pid")
        << u"p200\ncssh\nn*:1080\np123\ncssh\nn*:1080\n"_s << u"up (ssh pid 123)"_s;
    QTest::newRow("nothing on the port") << u"p123\ncssh\nn*:1081\n"_s << u"DOWN (nothing listening)"_s;
    // Holders are listed sorted, so docker 4 comes before nginx 9 although nginx was listed first.
    QTest::newRow("other programs, sorted")
        << u"p9\ncnginx\nn*:1080\np4\ncdocker\nn*:1080\n"_s
        << u"BLOCKED (port held by docker pid 4, nginx pid 9, not a tunnel)"_s;
    // Only the command ssh counts as a tunnel; sshd is treated like any other program.
    QTest::newRow("sshd is not the tunnel")
        << u"p612\ncsshd\nn*:1080\n"_s << u"BLOCKED (port held by sshd pid 612, not a tunnel)"_s;
}

void TestSnapshot::portState()
{
    QFETCH(QString, lsof);
    QFETCH(QString, expected);
    Snapshot snapshot;
    snapshot.listeners = listeners(lsof);
    QCOMPARE(snapshot.state(1080), expected);
}

void TestSnapshot::hostStatus_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("lsof");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("portUp");

    const QString sshOn1080 = u"p5\ncssh\nn127.0.0.1:1080\n"_s;
    const QByteArray local1080 = R"({"type":"Local","bindPort":1080,"targetAddress":"db","targetPort":5432})";
    const QByteArray socks15432 = R"({"type":"Dynamic","bindPort":15432})";

    // A host whose rules open no local port gets "no local ports" whatever the listeners say, even
    // without a probe, as the last row shows.
    QTest::newRow("no rules") << "[]"_ba << sshOn1080 << u"no local ports"_s << false;
    // Remote rules listen on the server side, so an ssh listener on their bind port does not
    // count.
    QTest::newRow("only Remote rules, even on a port ssh holds")
        << R"([{"type":"Remote","bindPort":1080,"targetAddress":"localhost","targetPort":3000}])"_ba
        << sshOn1080 << u"no local ports"_s << false;
    // A disabled rule, a rule with an empty target address and a Dynamic rule with bind port 0 are
    // each skipped like a Remote rule.
    QTest::newRow("disabled and incomplete rules open no port")
        << R"([{"type":"Local","bindPort":1080,"targetAddress":"db","targetPort":1,"enabled":false},
               {"type":"Local","bindPort":1080,"targetAddress":"","targetPort":1},
               {"type":"Dynamic","bindPort":0}])"_ba
        << sshOn1080 << u"no local ports"_s << false;
    // The appended n line has no p or c before it of its own, so port 15432 also belongs to ssh
    // pid 5.
    QTest::newRow("every port up")
        << "[" + local1080 + "," + socks15432 + "]" << sshOn1080 + u"n*:15432\n"_s << u"UP"_s << true;
    // With 1080 up and 15432 down the status is PARTLY UP, and hasPortUp is already true with one
    // port up.
    QTest::newRow("some ports up")
        << "[" + local1080 + "," + socks15432 + "]" << sshOn1080 << u"PARTLY UP"_s << true;
    // A port held by another program makes the host DOWN, where state() alone would call the port
    // BLOCKED.
    QTest::newRow("port held by another program")
        << "[" + local1080 + "]" << u"p9\ncnginx\nn*:1080\n"_s << u"DOWN"_s << false;
    // Without a probe the status is unknown and hasPortUp is false, so unknown is never taken for
    // up.
    QTest::newRow("no probe") << "[" + local1080 + "]" << QString() << u"state unknown"_s << false;
    QTest::newRow("no probe and no local ports") << "[]"_ba << QString() << u"no local ports"_s << false;
}

void TestSnapshot::hostStatus()
{
    QFETCH(QByteArray, rules);
    QFETCH(QString, lsof);
    QFETCH(QString, status);
    QFETCH(bool, portUp);
    Snapshot snapshot;
    snapshot.listeners = listeners(lsof);
    const SSHHost host = hostWithRules(rules);
    QCOMPARE(snapshot.status(host), status);
    QCOMPARE(snapshot.hasPortUp(host), portUp);
}

void TestSnapshot::appNote_data()
{
    QTest::addColumn<QString>("lsof");
    QTest::addColumn<QString>("note"); // empty: no note

    QTest::newRow("no probe") << QString() << lsofFailed;
    QTest::newRow("nothing listening") << u""_s << appNotRunning;
    // Only a listener named like the application, with either initial case, on port 18087 clears
    // the note. The same name on another port, or another program on that port, leaves it.
    QTest::newRow("the application serves its PAC") << u"p9\ncferrobay\nn127.0.0.1:18087\n"_s << QString();
    QTest::newRow("the macOS process name") << u"p9\ncFerrobay\nn127.0.0.1:18087\n"_s << QString();
    QTest::newRow("the application on another port") << u"p9\ncferrobay\nn127.0.0.1:18088\n"_s << appNotRunning;
    QTest::newRow("something else on the PAC port") << u"p9\ncpython3\nn*:18087\n"_s << appNotRunning;
}

void TestSnapshot::appNote()
{
    QFETCH(QString, lsof);
    QFETCH(QString, note);
    Snapshot snapshot;
    snapshot.listeners = listeners(lsof);
    // appNote gives nullopt when there is nothing to say, and value_or maps that to the empty text
    // the rows use for no note.
    QCOMPARE(snapshot.appNote().value_or(QString()), note);
}

void TestSnapshot::loadsHosts_data()
{
    QTest::addColumn<QByteArray>("hostsFile"); // null: no file
    QTest::addColumn<QByteArray>("syncFile");  // null: sync off; empty: folder without the file
    QTest::addColumn<QStringList>("expected");

    const QByteArray local = R"([{"name":"local one"},{"name":"local two"}])";
    const QByteArray shared = R"([{"name":"shared"}])";

    // Names come in file order. A missing or unusable source yields no hosts rather than an error.
    QTest::newRow("nothing stored") << QByteArray() << QByteArray() << QStringList();
    QTest::newRow("hosts.json") << local << QByteArray() << QStringList{u"local one"_s, u"local two"_s};
    // One host that fails to decode empties the whole list, not just that entry.
    QTest::newRow("corrupt hosts.json") << R"([{"name":"a"},{"port":"22"}])"_ba << QByteArray() << QStringList();
    QTest::newRow("the shared folder wins") << local << shared << QStringList{u"shared"_s};
    QTest::newRow("the shared folder without hosts.json") << QByteArray() << shared << QStringList{u"shared"_s};
    // A readable sync file replaces hosts.json even when it lists no hosts.
    QTest::newRow("an empty shared list wins too") << local << "[]"_ba << QStringList();
    // A sync file that doesn't parse, or is absent from the chosen folder, falls back to
    // hosts.json.
    QTest::newRow("corrupt sync file keeps hosts.json")
        << local << "[{\"name\":"_ba << QStringList{u"local one"_s, u"local two"_s};
    QTest::newRow("sync folder without its file")
        << local << ""_ba << QStringList{u"local one"_s, u"local two"_s};
}

void TestSnapshot::loadsHosts()
{
    QFETCH(QByteArray, hostsFile);
    QFETCH(QByteArray, syncFile);
    QFETCH(QStringList, expected);

    if (!hostsFile.isNull())
        m_home->write(u".local/share/Ferrobay/hosts.json"_s, hostsFile);
    if (!syncFile.isNull()) {
        const QString folder = m_home->path() + u"/Shared Drive"_s;
        QDir().mkpath(folder);
        if (!syncFile.isEmpty())
            m_home->write(u"Shared Drive/ferrobay-sync.json"_s, syncFile);
        // The folder is set only for rows with sync on, so rows with a null syncFile run with no
        // folder configured.
        Settings::open()->setValue(Settings::syncFolderPath, folder);
    }

    // Comparing the inventory before and after shows that loadConfiguration creates, writes and
    // touches nothing under the home.
    const QStringList before = inventory(m_home->path());
    const Snapshot snapshot = Snapshot::loadConfiguration();
    QCOMPARE(names(snapshot.hosts), expected);
    QCOMPARE(inventory(m_home->path()), before);
}

void TestSnapshot::loadsExceptions()
{
    // With nothing stored the exceptions are empty.
    QCOMPARE(Snapshot::loadConfiguration().exceptions, QStringList());
    // The value splits on CR LF and LF, and each line is trimmed. Blank and whitespace-only lines
    // are dropped, while the repeated *.local is kept in its place.
    Settings::open()->setValue(Settings::proxyExceptions, u"*.local\r\n\n  intranet.corp  \n\t\n*.local"_s);
    QCOMPARE(Snapshot::loadConfiguration().exceptions,
             (QStringList{u"*.local"_s, u"intranet.corp"_s, u"*.local"_s}));
}

void TestSnapshot::cacheReadsAgainOnlyWhatChanged()
{
    // loadCount rises only when a call really reads the sources again, so an unchanged count
    // across two calls shows the second was served from the cache.
    SnapshotCache cache(std::chrono::milliseconds(0));
    const QString hostsFile = u".local/share/Ferrobay/hosts.json"_s;
    m_home->write(hostsFile, R"([{"name":"A","forwardingRules":[{"type":"Dynamic","bindPort":1080,"pacPatterns":"*.a"}]}])");
    QCOMPARE(names(cache.configuration().hosts), QStringList{u"A"_s});
    // routes() follows the hosts: the Dynamic rule with PAC patterns gives one route, and after
    // the rewrite without rules there are none.
    QCOMPARE(cache.routes().size(), 1);
    QCOMPARE(cache.loadCount(), 1);

    m_home->write(hostsFile, R"([{"name":"A"},{"name":"B"}])");
    QCOMPARE(names(cache.configuration().hosts), (QStringList{u"A"_s, u"B"_s}));
    QCOMPARE(cache.routes().size(), 0);
    QCOMPARE(cache.loadCount(), 2);

    // A sync folder chosen in the settings: its list wins, and its changes are seen.
    const QString folder = m_home->path() + u"/Shared Drive"_s;
    QDir().mkpath(folder);
    m_home->write(u"Shared Drive/ferrobay-sync.json"_s, R"([{"name":"shared"}])");
    // Choosing the folder in the settings is enough to cause the third load.
    Settings::open()->setValue(Settings::syncFolderPath, folder);
    QCOMPARE(names(cache.configuration().hosts), QStringList{u"shared"_s});
    QCOMPARE(cache.loadCount(), 3);
    // Nothing changed since the last call, so the count stays at 3.
    QCOMPARE(names(cache.configuration().hosts), QStringList{u"shared"_s});
    QCOMPARE(cache.loadCount(), 3);
    m_home->write(u"Shared Drive/ferrobay-sync.json"_s, R"([{"name":"shared 2"}])");
    QCOMPARE(names(cache.configuration().hosts), QStringList{u"shared 2"_s});

    // Exceptions come from the settings, and a changed value is seen like a changed file.
    Settings::open()->setValue(Settings::proxyExceptions, u"*.local"_s);
    QCOMPARE(cache.configuration().exceptions, QStringList{u"*.local"_s});
    // With the sync file gone, the list falls back to hosts.json, which still holds A and B.
    QVERIFY(QFile::remove(folder + u"/ferrobay-sync.json"_s));
    QCOMPARE(names(cache.configuration().hosts), (QStringList{u"A"_s, u"B"_s}));
}

void TestSnapshot::cacheSeesQuickRewritesOfTheSameSize()
{
    // The default cache, and two writes of equal size in quick succession, since "one" and "two"
    // have the same length. The second read must still return the new name.
    SnapshotCache cache;
    const QString hostsFile = u".local/share/Ferrobay/hosts.json"_s;
    m_home->write(hostsFile, R"([{"name":"one"}])");
    QCOMPARE(names(cache.configuration().hosts), QStringList{u"one"_s});
    m_home->write(hostsFile, R"([{"name":"two"}])");
    QCOMPARE(names(cache.configuration().hosts), QStringList{u"two"_s});
}

void TestSnapshot::hostsFileThatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("pipe") << u"pipe"_s;
    QTest::newRow("link to /dev/zero") << u"zero"_s;
}

void TestSnapshot::hostsFileThatIsNoRegularFile()
{
    QFETCH(QString, kind);
    const QString dir = m_home->path() + u"/.local/share/Ferrobay"_s;
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + u"/hosts.json"_s;
    // Set only for the pipe row; the link row has nothing to unblock.
    std::optional<PipeUnblocker> unblocker;
    if (kind == u"pipe"_s) {
        // Opening a FIFO with no writer for reading blocks by default, and the load must return
        // anyway.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        unblocker.emplace(path);
    } else {
        // Reading this link to its end would never stop, since /dev/zero has no end.
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    }
    const Snapshot snapshot = Snapshot::loadConfiguration();
    // Per the message, a true result from finish() means the load blocked on the pipe. Rows
    // without an unblocker pass this check.
    QVERIFY2(!unblocker || !unblocker->finish(), "the tool call blocked on the pipe");
    // Either kind of non-regular file yields no hosts.
    QVERIFY(snapshot.hosts.isEmpty());
}

QTEST_GUILESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
