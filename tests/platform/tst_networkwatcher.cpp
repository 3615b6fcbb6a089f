// When the network counts as regained: reachability reports fed to the handler, and the same
// through this platform's real backend when one loads.
#include "platform/NetworkWatcher.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

using Reachability = NetworkWatcher::Reachability;

// Feeds reachability reports straight into the handler, then sends them through the platform's
// real backend when one is available.
class TestNetworkWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void regained_data();
    void regained();
    void followsTheSystemBackend();
};

void TestNetworkWatcher::regained_data()
{
    QTest::addColumn<QList<Reachability>>("reports");
    QTest::addColumn<int>("regains");

    // The first report only sets the starting state, so it never counts as a regain, even when it
    // is Online.
    QTest::newRow("first report after start") << QList{Reachability::Online} << 0;
    QTest::newRow("offline, then online") << QList{Reachability::Disconnected, Reachability::Online} << 1;
    QTest::newRow("local network only, then online") << QList{Reachability::Local, Reachability::Online} << 1;
    QTest::newRow("site only, then online") << QList{Reachability::Site, Reachability::Online} << 1;
    // Repeated Online reports and a drop emit nothing; only a move from a non-online state to
    // Online counts.
    QTest::newRow("online, reported again") << QList{Reachability::Online, Reachability::Online} << 0;
    QTest::newRow("online, then offline") << QList{Reachability::Online, Reachability::Disconnected} << 0;
    QTest::newRow("offline, local, online")
        << QList{Reachability::Disconnected, Reachability::Local, Reachability::Online} << 1;
    QTest::newRow("lost twice, back twice")
        << QList{Reachability::Online, Reachability::Disconnected, Reachability::Online,
                 Reachability::Disconnected, Reachability::Online}
        << 2;
    // Unknown between two Online reports is not treated as a loss, so the second Online emits
    // nothing.
    QTest::newRow("backend lost track, then online")
        << QList{Reachability::Online, Reachability::Unknown, Reachability::Online} << 0;
}

void TestNetworkWatcher::regained()
{
    QFETCH(QList<Reachability>, reports);
    QFETCH(int, regains);
    // With a null source, only the direct handler calls below drive the watcher.
    NetworkWatcher watcher(nullptr);
    QSignalSpy spy(&watcher, &NetworkWatcher::networkRegained);
    for (Reachability reachability : reports)
        watcher.onReachabilityChanged(reachability);
    QCOMPARE(spy.size(), regains);
}

void TestNetworkWatcher::followsTheSystemBackend()
{
    QNetworkInformation *source = NetworkWatcher::systemSource();
    if (!source)
        QSKIP("no network information backend here; the feature is off");
    // systemSource hands back the same backend instance on every call.
    QCOMPARE(NetworkWatcher::systemSource(), source);
    QVERIFY(source->supports(QNetworkInformation::Feature::Reachability));

    NetworkWatcher watcher(source);
    QSignalSpy spy(&watcher, &NetworkWatcher::networkRegained);
    // The backend's own signal, as it sends it when the link goes down and comes back.
    Q_EMIT source->reachabilityChanged(Reachability::Disconnected);
    QCOMPARE(spy.size(), 0);
    Q_EMIT source->reachabilityChanged(Reachability::Online);
    QCOMPARE(spy.size(), 1);
}

QTEST_GUILESS_MAIN(TestNetworkWatcher)
#include "tst_networkwatcher.moc"
