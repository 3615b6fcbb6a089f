/*
 * Tests the port probe in three ways: it parses lsof-style field output into a map from ports to
 * listeners, it runs a helper under a time limit and stops it and any child it leaves, and it
 * compares live listener maps from lsof and the netlink probe against helper processes the test
 * starts. init gives each test function a fresh TestHome. Helpers are copied into it under chosen
 * file names, so the probes report those names as the process commands. canonical turns any
 * ListenerMap into one sorted string, so maps from different sources can be compared with a single
 * QCOMPARE.
 */
#include "mcp/NetlinkProbe.h"
#include "mcp/PortProbe.h"
#include "mcp/Snapshot.h"
#include "support/TestHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Reads a test data file as UTF-8 text. A missing or unreadable fixture aborts the whole run
// through qFatal instead of failing one row.
QString fixture(const QString &name)
{
    QFile file(QStringLiteral(FERROBAY_TEST_DATA) + u"/mcp/data/"_s + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// "port=command pid,command pid;port=..." with ports ascending and listeners sorted.
QString canonical(const ListenerMap &map)
{
    // Sorting the ports and each port's entries makes the string independent of hash order and of
    // the order the probe lists processes. For example, nginx 812 and docker-proxy 4 on port 8080
    // give "8080=docker-proxy 4,nginx 812".
    QList<qint64> ports = map.keys();
    std::sort(ports.begin(), ports.end());
    QStringList entries;
    for (qint64 port : ports) {
        QStringList listeners;
        for (const Listener &listener : map.value(port))
            listeners.append(listener.command + u' ' + QString::number(listener.pid));
        listeners.sort();
        entries.append(QString::number(port) + u'=' + listeners.join(u','));
    }
    // An empty map gives an empty string, which is what the "nothing listening" row expects.
    return entries.join(u';');
}

// Alive and not a zombie waiting for whoever adopted it.
bool isRunning(const QString &pid)
{
    // A /proc entry that cannot be opened means the process is gone.
    QFile stat(u"/proc/"_s + pid + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    // The command name in /proc/<pid>/stat sits in parentheses and may itself contain spaces or
    // ')'. So the state letter is found after the last ')', two bytes on, past the separating
    // space.
    const qsizetype afterName = fields.lastIndexOf(')');
    return afterName >= 0 && fields.mid(afterName + 2, 1) != "Z";
}

} // namespace

class TestPortProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test function gets a new TestHome, and cleanup releases it before the next one is made.
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    void parse_data();
    void parse();
    void runStopsOverdueProcesses_data();
    void runStopsOverdueProcesses();
    void runReportsWhatCouldNotStart();
    void liveListenersByProcessName();
    void nativeProbeMatchesLsof();

private:
    // Starts a copy of the helper under the given name, listening on a free loopback port.
    QProcess *startListener(const QString &name, quint16 *port);
    // The same with the listener families of the helper ("46f"); the ports it opened are appended.
    QProcess *startListeners(const QString &program, const QString &families, QList<qint64> *ports,
                             uid_t user = 0);

    // Created in init and released in cleanup. Helper copies and written files of a test live
    // under its path.
    std::unique_ptr<TestHome> m_home;
};

void TestPortProbe::parse_data()
{
    // Expected strings are in canonical form: ports ascending and listeners sorted within each
    // port.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected");

    QTest::newRow("file descriptor lines between addresses")
        << fixture(u"lsof-fd-lines.txt"_s) << u"1080=ssh 123"_s;
    QTest::newRow("several processes, IPv4, IPv6 and wildcard addresses")
        << fixture(u"lsof-linux.txt"_s)
        << u"22=sshd 612;1080=ssh 4711;8080=docker-proxy 4,nginx 812;15432=ssh 4711;18087=ferrobay 99"_s;
    // Per the expected map, odd input still parses: some listeners keep pid 0, and a command
    // containing spaces stays whole.
    QTest::newRow("bad pids, odd names and unreadable ports")
        << fixture(u"lsof-odd.txt"_s) << u"1=first 0;2=first 0;3=Google Chrome H 77;4=big 0"_s;
    // Empty output parses to an empty map, not to a failure.
    QTest::newRow("nothing listening") << QString() << QString();
}

void TestPortProbe::parse()
{
    QFETCH(QString, output);
    QFETCH(QString, expected);
    QCOMPARE(canonical(PortProbe::parse(output)), expected);
}

void TestPortProbe::runStopsOverdueProcesses_data()
{
    QTest::addColumn<QString>("mode");

    QTest::newRow("finishes in time") << u"print"_s;
    QTest::newRow("hangs") << u"hang"_s;
    QTest::newRow("ignores the termination request") << u"stubborn"_s;
    QTest::newRow("exits but a child keeps the output open") << u"forked"_s;
}

void TestPortProbe::runStopsOverdueProcesses()
{
    QFETCH(QString, mode);
    QElapsedTimer clock;
    clock.start();
    // The text the helper is asked to print is itself lsof-style output for one listener.
    const QString printed = u"p1\ncssh\nn*:22\n"_s;
    // The first argument selects the helper's behaviour and the second is the text it writes to
    // standard output. The 100 ms limit is far below the 2 s bound checked next.
    const auto output = PortProbe::run(QStringLiteral(MCP_HELPER), {mode, printed}, 100ms);
    // The limit plus the grace before killing, with room for a loaded machine.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // Even a helper stopped for running over the limit yields the output it wrote so far, not
    // nullopt.
    QVERIFY(output);
    QVERIFY(output->startsWith(printed));
    // In every mode except forked, the output is exactly the given text and nothing more.
    if (mode != "forked"_L1) {
        QCOMPARE(*output, printed);
        return;
    }
    // The child that held the output open is stopped too, not left behind.
    const QString child = output->mid(printed.size()).trimmed();
    QVERIFY(!child.isEmpty());
    // Polled for up to 5 s because stopping is not instant. A zombie already counts as stopped
    // through isRunning.
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(child), 5000);
}

void TestPortProbe::runReportsWhatCouldNotStart()
{
    // A missing program, a written file that is not executable and an empty program path each give
    // nullopt rather than an empty map. This lets callers tell a failed probe from a machine with
    // no listeners.
    QVERIFY(!PortProbe::run(m_home->path() + u"/no-such-program"_s, {}, 100ms));
    const QString notExecutable = m_home->write(u"lsof"_s, "p1\n");
    QVERIFY(!PortProbe::run(notExecutable, {}, 100ms));
    QVERIFY(!PortProbe::tcpListeners(notExecutable, 100ms));
    QVERIFY(!PortProbe::tcpListeners(QString(), 100ms));
}

QProcess *TestPortProbe::startListener(const QString &name, quint16 *port)
{
    // The copy's file name becomes the process name the probes report, which is how a listener is
    // made to look like ssh or like something else.
    const QString copy = m_home->path() + u'/' + name;
    if (!QFile::copy(QStringLiteral(MCP_HELPER), copy))
        return nullptr;
    // Parented to the test object. The tests end the helper by closing its standard input and
    // waiting for it to finish.
    auto *process = new QProcess(this);
    process->start(copy, {u"listen"_s});
    // The port line comes after listen(), so lsof sees the socket from then on.
    if (!process->waitForReadyRead(10000) || !process->canReadLine())
        return nullptr;
    *port = quint16(process->readLine().trimmed().toUInt());
    return process;
}

void TestPortProbe::liveListenersByProcessName()
{
    // A missing lsof fails this test rather than skipping it.
    QVERIFY2(!PortProbe::lsofPath().isEmpty(), "lsof is not installed");
    quint16 tunnelPort = 0;
    quint16 blockedPort = 0;
    QProcess *tunnel = startListener(u"ssh"_s, &tunnelPort);
    QProcess *blocker = startListener(u"blocker"_s, &blockedPort);
    // Both ports must be nonzero, because 0 means the helper's port line was missing or
    // unreadable.
    QVERIFY(tunnel && blocker && tunnelPort && blockedPort);

    Snapshot snapshot;
    // The default probe runs here. A nullopt would make state() report the ports as unknown, so it
    // is rejected first.
    snapshot.listeners = PortProbe::tcpListeners();
    QVERIFY(snapshot.listeners);
    // The binary copied as ssh counts as a tunnel. The same binary under another name is reported
    // as blocking its port.
    QCOMPARE(snapshot.state(tunnelPort), u"up (ssh pid %1)"_s.arg(tunnel->processId()));
    QCOMPARE(snapshot.state(blockedPort),
             u"BLOCKED (port held by blocker pid %1, not a tunnel)"_s.arg(blocker->processId()));

    // Closing stdin lets each helper exit on its own. Waiting keeps it from outliving the test's
    // home.
    for (QProcess *process : {tunnel, blocker}) {
        process->closeWriteChannel();
        QVERIFY(process->waitForFinished(10000));
    }
}

QProcess *TestPortProbe::startListeners(const QString &program, const QString &families, QList<qint64> *ports,
                                        uid_t user)
{
    auto *process = new QProcess(this);
    // User 0 means no change of identity. Otherwise the child switches group before user, since
    // after setuid it may no longer change its group. _exit(127) ends it before the helper runs,
    // so no port line arrives and nullptr is returned.
    if (user != 0) {
        process->setChildProcessModifier([user] {
            if (::setgid(user) != 0 || ::setuid(user) != 0)
                ::_exit(127);
        });
    }
    process->start(program, {u"listen"_s, families});
    if (!process->waitForReadyRead(10000) || !process->canReadLine())
        return nullptr;
    // All opened ports come on one line as space-separated numbers.
    for (const QByteArray &port : process->readLine().trimmed().split(' '))
        ports->append(port.toLongLong());
    return process;
}

// The native probe and lsof see the same processes on the same ports: several processes, IPv4
// and IPv6, one process on several ports, two processes sharing one socket, long names and,
// as root, a process of another user.
void TestPortProbe::nativeProbeMatchesLsof()
{
    QVERIFY2(!PortProbe::lsofPath().isEmpty(), "lsof is not installed");
    QList<qint64> ports;
    QList<QProcess *> processes;
    const QList<QPair<QString, QString>> listeners = {
        {u"ssh"_s, u"4"_s},
        {u"blocker-with-a-long-name"_s, u"46"_s},
        {u"several"_s, u"4466"_s},
        {u"sharing"_s, u"46f"_s},
    };
    for (const auto &[name, families] : listeners) {
        const QString copy = m_home->path() + u'/' + name;
        // Each copy is named after its row, so both probes must report the same command text,
        // including for a name longer than 15 characters.
        QVERIFY(QFile::copy(QStringLiteral(MCP_HELPER), copy));
        QProcess *process = startListeners(copy, families, &ports);
        QVERIFY2(process, qPrintable(name));
        processes.append(process);
    }
    QTemporaryDir shared;
    // Only root can start a child as another user, so the other-user case is skipped otherwise.
    if (::geteuid() == 0) {
        // Readable by the other user: the test home is private.
        QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                 | QFile::ReadOther | QFile::ExeOther);
        const QString copy = shared.path() + u"/other-user"_s;
        QVERIFY(QFile::copy(QStringLiteral(MCP_HELPER), copy));
        // The child modifier in startListeners switches to uid and gid 65534 before the helper
        // starts.
        QProcess *process = startListeners(copy, u"46"_s, &ports, 65534);
        QVERIFY(process);
        processes.append(process);
    }

    // Other programs on the machine come and go between the two runs; compare our ports only.
    auto ours = [&ports](const ListenerMap &map) {
        ListenerMap only;
        for (qint64 port : ports) {
            if (map.contains(port))
                only.insert(port, map.value(port));
        }
        return canonical(only);
    };
    const auto native = NetlinkProbe::tcpListeners();
    const auto lsof = PortProbe::tcpListeners(PortProbe::lsofPath(), 5s);
    QVERIFY(native && lsof);
    QCOMPARE(ours(*native), ours(*lsof));
    // Guards against the native map being empty, since the filtered comparison above would then
    // still pass.
    QCOMPARE(native->size() > 0, true);
    // The shared socket must be attributed to a process named sharing, not dropped.
    QVERIFY(ours(*native).contains(u"sharing "_s));
    for (qint64 port : ports)
        QVERIFY2(native->contains(port), qPrintable(QString::number(port)));
    // The default probe is the native one.
    QCOMPARE(ours(*PortProbe::tcpListeners()), ours(*native));

    // Each helper exits once its stdin is closed.
    for (QProcess *process : processes) {
        process->closeWriteChannel();
        QVERIFY(process->waitForFinished(10000));
    }
}

QTEST_GUILESS_MAIN(TestPortProbe)
#include "tst_portprobe.moc"
