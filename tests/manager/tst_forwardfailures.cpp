// Forwards that ssh could not set up while the tunnel kept running: a real ssh against a
// private sshd, with a local port held by a listener of the test and a remote port the server
// refuses.
#include "manager/TunnelManager.h"
#include "model/HostJson.h"

#include "SshdFixture.h"
#include "TestHome.h"

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

ForwardingRule localRule(qint64 port, quint16 target)
{
    ForwardingRule rule;
    rule.type = ForwardingType::Local;
    rule.bindAddress = u"127.0.0.1"_s;
    rule.bindPort = port;
    rule.targetAddress = u"127.0.0.1"_s;
    rule.targetPort = target;
    return rule;
}

ForwardingRule remoteRule(qint64 port, quint16 target)
{
    ForwardingRule rule = localRule(port, target);
    rule.type = ForwardingType::Remote;
    rule.bindAddress.clear();
    return rule;
}

} // namespace

class TestForwardFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void takenAndRefusedForwardsAreListed();
    void nextStartClearsTheList();
    void headlessPrintsEachFailure();

private:
    TunnelManagerOptions options() const;

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<SshdFixture> m_sshd;
    std::unique_ptr<QTcpServer> m_taken; // holds a local port the tunnel wants
};

void TestForwardFailures::init()
{
    if (!SshdFixture::available())
        QSKIP("sshd or ssh is not installed");
    m_home = std::make_unique<TestHome>();
    m_settings = std::make_unique<QSettings>(m_home->settingsFile(), QSettings::IniFormat);
    // The server refuses every remote forward.
    SshdFixture::Config config;
    config.extraLines << u"PermitListen none"_s;
    m_sshd = std::make_unique<SshdFixture>(config);
    QVERIFY2(m_sshd->start(), qPrintable(m_sshd->error()));
    m_taken = std::make_unique<QTcpServer>();
    QVERIFY(m_taken->listen(QHostAddress::LocalHost, 0));
}

TunnelManagerOptions TestForwardFailures::options() const
{
    TunnelManagerOptions o = m_home->managerOptions(m_settings.get());
    o.settleSeconds = 300; // connected after 0.3 s alive
    o.backoffBaseSeconds = 100000; // no automatic restart during the test
    o.backoffCapSeconds = 100000;
    return o;
}

void TestForwardFailures::takenAndRefusedForwardsAreListed()
{
    SSHHost host = m_sshd->host(u"Office DB"_s);
    const quint16 taken = m_taken->serverPort();
    const quint16 refused = SshdFixture::freePort();
    const quint16 free = SshdFixture::freePort();
    host.forwardingRules = {localRule(free, m_sshd->port()), localRule(taken, m_sshd->port()),
                            remoteRule(refused, m_sshd->port())};

    TunnelManager manager(options());
    manager.setHosts({host});
    QSignalSpy changes(&manager, &TunnelManager::forwardFailuresChanged);
    manager.connect(host);

    const QList<ForwardFailure> expected = {
        {ForwardFailure::Local, u"127.0.0.1"_s, taken, u"Address already in use"_s},
        {ForwardFailure::Remote, {}, refused, u"refused by the server"_s},
    };
    QTRY_COMPARE_WITH_TIMEOUT(manager.forwardFailures(host.id), expected, 10000);
    // One signal per chunk of output that brought news: ssh may write both lines at once.
    QVERIFY(changes.size() == 1 || changes.size() == 2);
    for (const QList<QVariant> &change : std::as_const(changes))
        QCOMPARE(change.first().value<QUuid>(), host.id);
    // The tunnel itself runs: the status is what it always is.
    QTRY_COMPARE_WITH_TIMEOUT(manager.status(host.id).kind, ConnectionStatus::Connected, 10000);
    QVERIFY(manager.forwardFailures(QUuid::createUuid()).isEmpty());

    // The list outlives the run, so what went wrong can still be read after a stop.
    manager.disconnect(host);
    QCOMPARE(manager.forwardFailures(host.id), expected);
}

void TestForwardFailures::nextStartClearsTheList()
{
    SSHHost host = m_sshd->host(u"Office DB"_s);
    const quint16 port = m_taken->serverPort();
    host.forwardingRules = {localRule(port, m_sshd->port())};

    TunnelManager manager(options());
    manager.setHosts({host});
    manager.connect(host);
    QTRY_COMPARE_WITH_TIMEOUT(manager.forwardFailures(host.id).size(), 1, 10000);
    manager.disconnect(host);
    QTRY_COMPARE(manager.runningProcessCount(), 0);

    m_taken->close();
    QSignalSpy changes(&manager, &TunnelManager::forwardFailuresChanged);
    manager.connect(host);
    QCOMPARE(changes.size(), 1);
    QVERIFY(manager.forwardFailures(host.id).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(manager.status(host.id).kind, ConnectionStatus::Connected, 10000);
    QVERIFY(manager.forwardFailures(host.id).isEmpty());
    QCOMPARE(changes.size(), 1);
}

void TestForwardFailures::headlessPrintsEachFailure()
{
    SSHHost host = m_sshd->host(u"Office DB"_s);
    host.connectOnStartup = true;
    host.forwardingRules = {localRule(m_taken->serverPort(), m_sshd->port())};
    m_home->write(u".local/share/Ferrobay/hosts.json"_s, HostJson::encodeList({host}));

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    app.setProcessEnvironment(environment); // HOME and XDG_* point into the test home
    app.start(QStringLiteral(FERROBAY_BINARY), {u"--headless"_s});
    QVERIFY(app.waitForStarted());

    QByteArray output;
    const QByteArray line = "ferrobay: Office DB: forward 127.0.0.1:" + QByteArray::number(m_taken->serverPort())
        + " failed: Address already in use\n";
    QVERIFY2(QTest::qWaitFor([&] { output += app.readAllStandardError(); return output.contains(line); }, 10000),
             output.constData());

    ::kill(pid_t(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitCode(), 0);
    // ssh follows the bind line with two more about the same forward: still one failure.
    output += app.readAllStandardError();
    QCOMPARE(output.count(" failed: "), 1);
}

QTEST_GUILESS_MAIN(TestForwardFailures)
#include "tst_forwardfailures.moc"
