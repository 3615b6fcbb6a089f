// Real tunnels: /usr/bin/ssh against a private sshd on loopback, and the headless executable.
#include "manager/TunnelManager.h"
#include "model/HostJson.h"

#include "SshdFixture.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Accepts connections and answers every chunk with "echo:" + the chunk.
class EchoServer : public QTcpServer
{
public:
    EchoServer()
    {
        // Port 0 lets the system pick a free loopback port, and serverPort() later hands it to the
        // forwarding rule as its target.
        listen(QHostAddress::LocalHost, 0);
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the loop drains
            // them all; each socket is the lambda's context object, so the lambda goes away with
            // its socket.
            while (QTcpSocket *socket = nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [socket] { socket->write("echo:" + socket->readAll()); });
            }
        });
    }
};

// Sends a line through a local port and returns the answer, or nothing.
QByteArray roundTrip(quint16 port, const QByteArray &line)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // An empty answer means nothing accepted the connection within a second, which the check after
    // disconnect relies on.
    if (!socket.waitForConnected(1000))
        return {};
    socket.write(line);
    // The wait ends once the answer is at least the line plus the five bytes of "echo:": "hello\n"
    // (6 bytes) waits for 11. On a timeout it returns what arrived, and the QTRY caller simply
    // tries again.
    QByteArray answer;
    // The event loop keeps spinning so the echo server (same thread) can answer.
    [[maybe_unused]] bool complete =
        QTest::qWaitFor([&] { answer += socket.readAll(); return answer.size() >= line.size() + 5; }, 2000);
    return answer;
}

// Lists the direct children of a process's main thread from the Linux /proc children file, which
// holds space-separated ids; an unreadable file gives an empty list.
QList<qint64> childPids(qint64 pid)
{
    QList<qint64> pids;
    QFile children(u"/proc/%1/task/%1/children"_s.arg(pid));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray &entry : children.readAll().split(' ')) {
            if (!entry.trimmed().isEmpty())
                pids << entry.trimmed().toLongLong();
        }
    }
    return pids;
}

// A zombie (ended, not yet reaped by whoever adopted it) counts as gone.
bool processExists(qint64 pid)
{
    // With no stat file the process no longer exists.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name sits in parentheses and may itself contain ')', so the last one is
    // searched; the state letter comes two characters later, after ") ". Signal 0 only probes that
    // the pid exists.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z" && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestRealTunnel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void localForwardCarriesTraffic();
    void serverGoneSchedulesReconnectWithReason();
    void headlessStopsOnSignal_data();
    void headlessStopsOnSignal();

private:
    TunnelManagerOptions options() const;

    // Created anew in init for each test function, replacing the previous test's home, settings
    // and sshd.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<SshdFixture> m_sshd;
};

void TestRealTunnel::init()
{
    if (!SshdFixture::available())
        QSKIP("sshd or ssh is not installed");
    m_home = std::make_unique<TestHome>();
    // The settings live as an INI file inside the test home.
    m_settings = std::make_unique<QSettings>(m_home->settingsFile(), QSettings::IniFormat);
    m_sshd = std::make_unique<SshdFixture>();
    QVERIFY2(m_sshd->start(), qPrintable(m_sshd->error()));
}

TunnelManagerOptions TestRealTunnel::options() const
{
    TunnelManagerOptions o = m_home->managerOptions(m_settings.get());
    o.settleSeconds = 300;
    // The back-off values keep any countdown far longer than the test runs, so a restart only
    // happens when the test asks for one.
    o.backoffBaseSeconds = 100000; // no automatic restart during the test
    o.backoffCapSeconds = 100000;
    return o;
}

void TestRealTunnel::localForwardCarriesTraffic()
{
    EchoServer target;
    SSHHost host = m_sshd->host();
    ForwardingRule rule;
    rule.bindAddress = u"127.0.0.1"_s;
    rule.bindPort = SshdFixture::freePort();
    rule.targetAddress = u"127.0.0.1"_s;
    rule.targetPort = target.serverPort();
    host.forwardingRules = {rule};

    TunnelManager manager(options());
    manager.setHosts({host});
    manager.connect(host);
    // Connecting is set synchronously, before ssh has started.
    QCOMPARE(manager.status(host.id).kind, ConnectionStatus::Connecting);
    QTRY_COMPARE_WITH_TIMEOUT(manager.status(host.id).kind, ConnectionStatus::Connected, 10000);
    // Retried because the forward's listener may answer a little later than the Connected status.
    QTRY_COMPARE_WITH_TIMEOUT(roundTrip(quint16(rule.bindPort), "hello\n"), "echo:hello\n"_ba, 10000);

    manager.disconnect(host);
    QCOMPARE(manager.status(host.id).kind, ConnectionStatus::Disconnected);
    // Disconnected is set at once, but the ssh process ends asynchronously, hence the QTRY.
    QTRY_COMPARE(manager.runningProcessCount(), 0);
    // Once ssh is gone nothing listens on the bind port, so the round trip comes back empty.
    QTRY_VERIFY(roundTrip(quint16(rule.bindPort), "x").isEmpty());

    // A missing log file yields an empty text, and the checks below then fail while printing it.
    const QString log = QString::fromUtf8([&] {
        QFile file(manager.logFilePath(host));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    // The log records the ssh command line: no remote command, the private sshd's port, and an
    // identity file.
    QVERIFY2(log.contains(u"] ssh -N -p %1 -i "_s.arg(m_sshd->port())), qPrintable(log));
    QVERIFY(log.contains(u"[exit "_s));
}

void TestRealTunnel::serverGoneSchedulesReconnectWithReason()
{
    SSHHost host = m_sshd->host();
    // With no listener ssh ends at once with "Connection refused", which must reach the status
    // text.
    host.port = SshdFixture::freePort(); // nothing listens there
    TunnelManager manager(options());
    manager.setHosts({host});
    manager.connect(host);
    // The status message is checked rather than its kind: the countdown text proves a reconnect
    // was scheduled, and the huge back-off keeps it from firing.
    QTRY_VERIFY_WITH_TIMEOUT(manager.status(host.id).message.startsWith(u"Reconnecting in "_s), 10000);
    const QString message = manager.status(host.id).message;
    QVERIFY2(message.contains(u"Connection refused"_s), qPrintable(message));
    manager.disconnect(host);
}

void TestRealTunnel::headlessStopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("closeStandardError");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP, the terminal closed") << int(SIGHUP) << false;
    // The app's next write to standard error hits a pipe with no reader, yet it must still exit
    // normally with code 0.
    QTest::newRow("SIGTERM, standard error a closed pipe") << int(SIGTERM) << true;
    // SIGKILL cannot be caught, so the app crashes, yet its ssh child must still disappear.
    QTest::newRow("SIGKILL: ssh goes with it") << int(SIGKILL) << false;
}

void TestRealTunnel::headlessStopsOnSignal()
{
    QFETCH(int, signal);
    QFETCH(bool, closeStandardError);
    SSHHost host = m_sshd->host(u"Office DB"_s);
    // Only this host connects on start; the Manual host must never show up in the output.
    host.connectOnStartup = true;
    SSHHost manual = m_sshd->host(u"Manual"_s);
    m_home->write(u".local/share/Ferrobay/hosts.json"_s, HostJson::encodeList({host, manual}));

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables no display server can be reached.
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    app.setProcessEnvironment(environment); // HOME and XDG_* point into the test home
    app.start(QStringLiteral(FERROBAY_BINARY), {u"--headless"_s});
    QVERIFY(app.waitForStarted());

    QByteArray output;
    // The output accumulates across calls, so text seen by an earlier wait still counts; each wait
    // lasts up to 10 s.
    auto seen = [&](const char *text) {
        return QTest::qWaitFor([&] { output += app.readAllStandardError(); return output.contains(text); }, 10000);
    };
    QVERIFY2(seen("2 host(s)"), output.constData());
    QVERIFY2(seen("Office DB: connecting"), output.constData());
    QVERIFY(!output.contains("Manual:"));
    QList<qint64> ssh;
    // The app's children, the ssh processes, are collected before the signal so that their ending
    // can be checked afterwards.
    QVERIFY(QTest::qWaitFor([&] { ssh = childPids(app.processId()); return !ssh.isEmpty(); }, 5000));

    if (closeStandardError)
        app.closeReadChannel(QProcess::StandardError); // its next line meets a pipe without a reader
    ::kill(pid_t(app.processId()), signal);
    QVERIFY(app.waitForFinished(10000));
    if (signal == SIGKILL) {
        QCOMPARE(app.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
    // Each ssh pid is polled until it is gone; a zombie counts as gone.
    for (qint64 pid : ssh)
        QTRY_VERIFY(!processExists(pid));
}

QTEST_GUILESS_MAIN(TestRealTunnel)
#include "tst_realtunnel.moc"
