// When automatic reconnects happen beyond the back-off: at once when the network comes back or
// the machine wakes, never again after repeated refused logins. A real ssh against a private
// sshd; a private bus with a stand-in logind plays the system bus.
#include "manager/TunnelManager.h"
#include "platform/NetworkWatcher.h"

#include "SshdFixture.h"
#include "platform/StandInLogind.h"
#include "TestHome.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString notRetrying = u" \u2014 not retrying"_s;

bool isCountdown(const ConnectionStatus &status)
{
    return status.kind == ConnectionStatus::Error && status.message.startsWith(u"Reconnecting in "_s);
}

} // namespace

class TestReconnectPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void refusedLoginsStopRetrying_data();
    void refusedLoginsStopRetrying();
    void otherEndBreaksTheRow();
    void networkBackConnectsWaitingHostsNow();
    void networkBackThroughTheBackend();
    void wakeRestartsActiveHosts();

private:
    TunnelManagerOptions options() const;
    /// Waits until the host's status is an error and returns its text.
    QString nextError(TunnelManager &manager, const QUuid &id, QSignalSpy &changes);

    StandInLogind m_logind;
    bool m_busReady = false;
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<SshdFixture> m_sshd;
};

void TestReconnectPolicy::initTestCase()
{
    // Before anything in this process touches the system bus.
    m_busReady = m_logind.start();
    if (!m_busReady)
        qWarning("%s", qPrintable(m_logind.error()));
}

void TestReconnectPolicy::init()
{
    if (!SshdFixture::available())
        QSKIP("sshd or ssh is not installed");
    m_home = std::make_unique<TestHome>();
    m_settings = std::make_unique<QSettings>(m_home->settingsFile(), QSettings::IniFormat);
    m_sshd = std::make_unique<SshdFixture>();
    QVERIFY2(m_sshd->start(), qPrintable(m_sshd->error()));
}

TunnelManagerOptions TestReconnectPolicy::options() const
{
    TunnelManagerOptions o = m_home->managerOptions(m_settings.get());
    o.settleSeconds = 300;          // connected after 0.3 s alive
    o.backoffBaseSeconds = 100000;  // countdowns of 100 s and more: no restart unless the
    o.backoffCapSeconds = 1000000;  // test causes one
    return o;
}

QString TestReconnectPolicy::nextError(TunnelManager &manager, const QUuid &id, QSignalSpy &changes)
{
    changes.clear();
    [[maybe_unused]] bool ended = QTest::qWaitFor([&] { return manager.status(id).kind == ConnectionStatus::Error; }, 10000);
    return manager.status(id).message;
}

void TestReconnectPolicy::refusedLoginsStopRetrying_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("reason"); // part of the reason every end shows
    QTest::newRow("a key the server does not accept") << u"key"_s << u"Permission denied (publickey)."_s;
    QTest::newRow("a host key nobody confirmed") << u"unknown host key"_s << u"Host key verification failed."_s;
    QTest::newRow("a host key that changed") << u"changed host key"_s << u"REMOTE HOST IDENTIFICATION HAS CHANGED"_s;
}

void TestReconnectPolicy::refusedLoginsStopRetrying()
{
    QFETCH(QString, refusal);
    QFETCH(QString, reason);

    SSHHost host = m_sshd->host(u"Office DB"_s);
    const QString otherKey = m_home->path() + u"/other_key"_s;
    QCOMPARE(QProcess::execute(u"/usr/bin/ssh-keygen"_s,
                               {u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, QString(), u"-f"_s, otherKey}),
             0);
    if (refusal == u"key"_s) {
        host.identityFile = otherKey;
    } else {
        host.strictHostKeyChecking = true;
        QString knownHosts = u"/dev/null"_s;
        if (refusal == u"changed host key"_s) {
            // The server is remembered with another key than the one it shows.
            QFile pub(otherKey + u".pub"_s);
            QVERIFY(pub.open(QIODevice::ReadOnly));
            knownHosts = m_home->write(u"known_hosts"_s, "[127.0.0.1]:" + QByteArray::number(m_sshd->port()) + ' '
                                                            + pub.readAll().split(' ').mid(0, 2).join(' ') + '\n');
        }
        host.customOptions += u"\nUserKnownHostsFile="_s + knownHosts;
    }
    TunnelManagerOptions o = options();
    o.backoffBaseSeconds = 5; // the real back-off, in milliseconds
    o.backoffCapSeconds = 60;
    o.settleSeconds = 100000; // a slow refusal on a busy machine must not count as connected
    TunnelManager manager(o);
    manager.setHosts({host});

    QStringList errors;
    QObject::connect(&manager, &TunnelManager::statusChanged, &manager, [&](const QUuid &id) {
        if (manager.status(id).kind == ConnectionStatus::Error)
            errors << manager.status(id).message;
    });
    manager.connect(host);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 3, 20000);
    QVERIFY2(errors[0].startsWith(u"Reconnecting in 5s\u2026 ("_s) && errors[0].contains(reason), qPrintable(errors[0]));
    QVERIFY2(errors[1].startsWith(u"Reconnecting in 10s\u2026 ("_s), qPrintable(errors[1]));
    QVERIFY2(errors[2].endsWith(notRetrying) && errors[2].contains(reason) && !errors[2].startsWith(u"Reconnecting"_s),
             qPrintable(errors[2]));
    // The three ends give the same reason; the stop shows it as ssh said it.
    QCOMPARE(errors[2].chopped(notRetrying.size()), errors[1].sliced(errors[1].indexOf(u'(') + 1).chopped(1));

    // No countdown runs: neither time nor the network coming back starts it again.
    QTest::qWait(100); // 10 times the last back-off
    manager.reconnectWaitingHosts();
    QCOMPARE(errors.size(), 3);
    QCOMPARE(manager.runningProcessCount(), 0);

    // The user's next connect starts afresh: three more tries, from the first back-off.
    manager.connect(host);
    QCOMPARE(manager.status(host.id).kind, ConnectionStatus::Connecting);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 6, 20000);
    QVERIFY2(errors[3].startsWith(u"Reconnecting in 5s\u2026 ("_s), qPrintable(errors[3]));
    QVERIFY2(errors[5].endsWith(notRetrying), qPrintable(errors[5]));
}

// Only three refused logins in a row stop the retries; any other end in between starts the
// count again. The retries are driven by the network-back handler, which clears the back-off
// but not this count.
void TestReconnectPolicy::otherEndBreaksTheRow()
{
    SSHHost host = m_sshd->host(u"Office DB"_s);
    host.identityFile = m_home->path() + u"/other_key"_s;
    QCOMPARE(QProcess::execute(u"/usr/bin/ssh-keygen"_s,
                               {u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, QString(), u"-f"_s, host.identityFile}),
             0);
    TunnelManagerOptions o = options();
    o.settleSeconds = 100000; // a slow refusal on a busy machine must not count as connected
    TunnelManager manager(o);
    manager.setHosts({host});
    QSignalSpy changes(&manager, &TunnelManager::statusChanged);

    auto retry = [&] {
        manager.reconnectWaitingHosts();
        return nextError(manager, host.id, changes);
    };
    manager.connect(host);
    QVERIFY(isCountdown({ConnectionStatus::Error, nextError(manager, host.id, changes)}));
    QString error = retry();
    QVERIFY2(error.contains(u"Permission denied"_s) && !error.endsWith(notRetrying), qPrintable(error));

    SSHHost closed = host;
    closed.port = SshdFixture::freePort(); // nothing listens there
    manager.setHosts({closed});
    error = retry();
    QVERIFY2(error.contains(u"Connection refused"_s), qPrintable(error));

    manager.setHosts({host});
    for (int i = 0; i < 2; ++i) {
        error = retry();
        QVERIFY2(error.startsWith(u"Reconnecting in 100000s\u2026 ("_s) && error.contains(u"Permission denied"_s),
                 qPrintable(error));
    }
    error = retry();
    QVERIFY2(error.endsWith(notRetrying), qPrintable(error));
}

void TestReconnectPolicy::networkBackConnectsWaitingHostsNow()
{
    SSHHost waiting = m_sshd->host(u"Waiting"_s);
    waiting.port = SshdFixture::freePort(); // refused: ends at once, every time
    const SSHHost running = m_sshd->host(u"Running"_s);
    const SSHHost stopped = m_sshd->host(u"Stopped"_s);

    TunnelManager manager(options());
    manager.setHosts({waiting, running, stopped});
    QSignalSpy changes(&manager, &TunnelManager::statusChanged);
    manager.connect(running);
    QTRY_COMPARE_WITH_TIMEOUT(manager.status(running.id).kind, ConnectionStatus::Connected, 10000);
    const qint64 runningPid = manager.processId(running.id);
    manager.connect(stopped);
    manager.disconnect(stopped);

    manager.connect(waiting);
    QVERIFY(nextError(manager, waiting.id, changes).startsWith(u"Reconnecting in 100000s\u2026"_s));
    // The user's connect during a countdown keeps the back-off going.
    manager.toggle(waiting);
    QVERIFY(nextError(manager, waiting.id, changes).startsWith(u"Reconnecting in 200000s\u2026"_s));

    changes.clear();
    manager.reconnectWaitingHosts();
    QCOMPARE(manager.status(waiting.id).kind, ConnectionStatus::Connecting);
    QVERIFY(nextError(manager, waiting.id, changes).startsWith(u"Reconnecting in 100000s\u2026"_s));

    QCOMPARE(manager.processId(running.id), runningPid);
    QCOMPARE(manager.status(running.id).kind, ConnectionStatus::Connected);
    QCOMPARE(manager.status(stopped.id).kind, ConnectionStatus::Disconnected);
    for (const QList<QVariant> &change : std::as_const(changes))
        QCOMPARE(change.first().value<QUuid>(), waiting.id);
}

// The manager follows this platform's network information: the backend's own signal, as it
// sends it when the link drops and returns, restarts the host in a countdown.
void TestReconnectPolicy::networkBackThroughTheBackend()
{
    QNetworkInformation *source = NetworkWatcher::systemSource();
    if (!source)
        QSKIP("no network information backend here; the feature is off");
    SSHHost waiting = m_sshd->host(u"Waiting"_s);
    waiting.port = SshdFixture::freePort();
    TunnelManager manager(options());
    manager.setHosts({waiting});
    manager.followSystemEvents();
    QSignalSpy changes(&manager, &TunnelManager::statusChanged);
    manager.connect(waiting);
    QVERIFY(isCountdown({ConnectionStatus::Error, nextError(manager, waiting.id, changes)}));

    changes.clear();
    Q_EMIT source->reachabilityChanged(NetworkWatcher::Reachability::Disconnected);
    QCOMPARE(changes.size(), 0);
    Q_EMIT source->reachabilityChanged(NetworkWatcher::Reachability::Online);
    QCOMPARE(manager.status(waiting.id).kind, ConnectionStatus::Connecting);
    QVERIFY(isCountdown({ConnectionStatus::Error, nextError(manager, waiting.id, changes)}));
}

void TestReconnectPolicy::wakeRestartsActiveHosts()
{
    if (!m_busReady)
        QSKIP("no private bus for the stand-in logind");
    const SSHHost first = m_sshd->host(u"First"_s);
    const SSHHost second = m_sshd->host(u"Second"_s);
    SSHHost waiting = m_sshd->host(u"Waiting"_s);
    waiting.port = SshdFixture::freePort();
    const SSHHost stopped = m_sshd->host(u"Stopped"_s);

    TunnelManager manager(options());
    manager.setHosts({first, second, waiting, stopped});
    manager.followSystemEvents();
    QSignalSpy changes(&manager, &TunnelManager::statusChanged);
    manager.connect(first);
    manager.connect(second);
    manager.connect(waiting);
    QTRY_COMPARE_WITH_TIMEOUT(manager.status(first.id).kind, ConnectionStatus::Connected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(manager.status(second.id).kind, ConnectionStatus::Connected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(isCountdown(manager.status(waiting.id)), 10000);
    const QString countdown = manager.status(waiting.id).message;
    const qint64 firstPid = manager.processId(first.id);
    const qint64 secondPid = manager.processId(second.id);

    // Going to sleep changes nothing; waking restarts both tunnels, in list order.
    changes.clear();
    m_logind.prepareForSleep(true);
    m_logind.prepareForSleep(false);
    QTRY_VERIFY_WITH_TIMEOUT(manager.status(second.id).kind == ConnectionStatus::Connecting, 10000);
    QCOMPARE(changes.size(), 4); // disconnected and connecting, for each
    QCOMPARE(changes[0].first().value<QUuid>(), first.id);
    QCOMPARE(changes[2].first().value<QUuid>(), second.id);

    QTRY_COMPARE_WITH_TIMEOUT(manager.status(first.id).kind, ConnectionStatus::Connected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(manager.status(second.id).kind, ConnectionStatus::Connected, 10000);
    QVERIFY(manager.processId(first.id) != firstPid);
    QVERIFY(manager.processId(second.id) != secondPid);
    QCOMPARE(manager.status(waiting.id).message, countdown);
    QVERIFY(!manager.statuses().contains(stopped.id));
}

QTEST_GUILESS_MAIN(TestReconnectPolicy)
#include "tst_reconnectpolicy.moc"
