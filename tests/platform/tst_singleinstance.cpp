/*
 * Checks SingleInstance's lock and its local-socket channel, each test in a fresh TestHome whose
 * runtime folder holds the lock and the socket. acquire takes the lock, listen opens the socket
 * for the running instance, and requestShowMainWindow from another instance connects to it and
 * waits for confirmation, which the listener shows as showMainWindowRequested. That wait blocks,
 * so requests run on a std::async thread while the test thread's event loop serves the listener.
 * Destroying the holder releases the lock for the next acquire.
 */
#include "platform/SingleInstance.h"

#include "TestHome.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <future>

using namespace Qt::StringLiterals;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lockLivesInTheTestsRuntimeFolder();
    void secondAcquireFailsUntilTheFirstEnds();
    void lockIsNotInheritedByChildren();
    void showRequestReachesTheRunningInstance();
    void requestWaitsForAnInstanceStillStarting();
    void requestWithoutARunningInstanceGivesUp();
    void leftoverSocketIsReplaced();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestSingleInstance::init()
{
    m_home = std::make_unique<TestHome>();
}

void TestSingleInstance::cleanup()
{
    m_home.reset();
}

void TestSingleInstance::lockLivesInTheTestsRuntimeFolder()
{
    // Tests must never meet the real user's Ferrobay, nor each other's.
    SingleInstance instance;
    // The default constructor picks the runtime folder, which TestHome points into its own home.
    QCOMPARE(QFileInfo(instance.lockFilePath()).absolutePath(), m_home->runtimeDir());
    QVERIFY(instance.acquire());
    QVERIFY(QFileInfo::exists(instance.lockFilePath()));
}

void TestSingleInstance::secondAcquireFailsUntilTheFirstEnds()
{
    auto first = std::make_unique<SingleInstance>(m_home->runtimeDir());
    QVERIFY(first->acquire());
    QVERIFY(first->isHeld());

    SingleInstance second(m_home->runtimeDir());
    QVERIFY(!second.acquire());
    QVERIFY(!second.isHeld());
    // An instance that failed to take the lock cannot listen either.
    QVERIFY(!second.listen());

    // Destroying the holder is what releases the lock; there is no explicit release call.
    first.reset();
    QVERIFY(second.acquire());
    QVERIFY(second.isHeld());
}

void TestSingleInstance::lockIsNotInheritedByChildren()
{
    // An ssh child that outlives Ferrobay must not keep the next start from running.
    SingleInstance first(m_home->runtimeDir());
    QVERIFY(first.acquire());
    QProcess child;
    // The child sleeps long enough for its descriptors to be read, then is killed.
    child.start(u"/bin/sleep"_s, {u"30"_s});
    QVERIFY(child.waitForStarted());
    const QString fds = u"/proc/%1/fd"_s.arg(child.processId());
    QStringList targets;
    // Each entry in /proc/<pid>/fd links to a file the child has open; the lock file among them
    // would mean the child inherited the lock.
    for (const QFileInfo &entry : QDir(fds).entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        targets << entry.symLinkTarget();
    child.kill();
    child.waitForFinished();
    QVERIFY2(!targets.contains(first.lockFilePath()), qPrintable(targets.join(u", "_s)));
}

void TestSingleInstance::showRequestReachesTheRunningInstance()
{
    SingleInstance running(m_home->runtimeDir());
    QVERIFY(running.acquire());
    QVERIFY(running.listen());
    QVERIFY(running.isListening());
    QSignalSpy shown(&running, &SingleInstance::showMainWindowRequested);

    SingleInstance later(m_home->runtimeDir());
    QVERIFY(!later.acquire());
    // The request blocks until it is confirmed, which needs this thread's event loop.
    auto confirmed = std::async(std::launch::async, [&later] { return later.requestShowMainWindow(); });
    // Spins this thread's event loop for up to 5 seconds until the listener receives the request.
    QVERIFY(shown.wait(5000));
    // wait_for with zero time only polls, and QTRY keeps the event loop running so the listener
    // can send its confirmation.
    QTRY_VERIFY(confirmed.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(confirmed.get());
    QCOMPARE(shown.size(), 1);
}

void TestSingleInstance::requestWaitsForAnInstanceStillStarting()
{
    SingleInstance running(m_home->runtimeDir());
    QVERIFY(running.acquire());
    QSignalSpy shown(&running, &SingleInstance::showMainWindowRequested);

    SingleInstance later(m_home->runtimeDir());
    // The request starts before the running instance listens, so it must keep trying rather than
    // give up on the first refused connection.
    auto confirmed = std::async(std::launch::async, [&later] { return later.requestShowMainWindow(); });
    QTest::qWait(50); // the application object of the running instance is still being made
    QVERIFY(running.listen());
    QVERIFY(shown.wait(5000));
    QTRY_VERIFY(confirmed.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(confirmed.get());
}

void TestSingleInstance::requestWithoutARunningInstanceGivesUp()
{
    SingleInstance later(m_home->runtimeDir());
    // With nothing listening, the request gives up once the 100 ms it was given have run out and
    // returns false.
    QVERIFY(!later.requestShowMainWindow(std::chrono::milliseconds(100)));
}

void TestSingleInstance::leftoverSocketIsReplaced()
{
    // What a killed instance leaves: its socket file, no lock.
    {
        SingleInstance killed(m_home->runtimeDir());
        QLocalServer stale;
        QVERIFY(stale.listen(killed.socketPath()));
        // QLocalServer::close deletes its socket file, so the file is moved aside first and put
        // back afterwards, leaving a socket file that no server answers.
        QFile::rename(killed.socketPath(), killed.socketPath() + u".keep"_s);
        stale.close();
        QFile::rename(killed.socketPath() + u".keep"_s, killed.socketPath());
        QVERIFY(QFileInfo::exists(killed.socketPath()));
    }
    SingleInstance running(m_home->runtimeDir());
    QVERIFY(running.acquire());
    // listen must succeed even though the leftover socket file is in its place.
    QVERIFY(running.listen());
    QSignalSpy shown(&running, &SingleInstance::showMainWindowRequested);
    SingleInstance later(m_home->runtimeDir());
    auto confirmed = std::async(std::launch::async, [&later] { return later.requestShowMainWindow(); });
    QVERIFY(shown.wait(5000));
    QTRY_VERIFY(confirmed.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(confirmed.get());
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
