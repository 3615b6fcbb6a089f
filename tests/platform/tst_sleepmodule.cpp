// The wake-from-sleep notice, through the real module, over a private bus with a stand-in
// logind playing the system bus.
#include "platform/SleepModule.h"

#include "StandInLogind.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Delivers every signal the bus has sent us so far: a round trip on our own system bus
// connection returns after them, and their deliveries are then waiting in the event queue.
void settle()
{
    QDBusConnection::systemBus().interface()->isServiceRegistered(u"org.freedesktop.login1"_s);
    QCoreApplication::sendPostedEvents();
}

} // namespace

class TestSleepModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void wakingCallsBackSleepingDoesNot();
    void onlyLogindIsHeard();
    void endsWithItsContext();

private:
    StandInLogind m_logind;
};

void TestSleepModule::initTestCase()
{
    if (!m_logind.start())
        QSKIP(qPrintable(m_logind.error()));
}

void TestSleepModule::wakingCallsBackSleepingDoesNot()
{
    QObject context;
    int wakes = 0;
    QVERIFY(SleepModule::watch(&context, [&] { ++wakes; }));

    m_logind.prepareForSleep(true);
    settle();
    QCOMPARE(wakes, 0);
    m_logind.prepareForSleep(false);
    QTRY_COMPARE(wakes, 1);
    m_logind.prepareForSleep(true);
    m_logind.prepareForSleep(false);
    QTRY_COMPARE(wakes, 2);
}

// Any process on the system bus may send a signal named PrepareForSleep; only the owner of
// logind's name makes the tunnels restart.
void TestSleepModule::onlyLogindIsHeard()
{
    QObject context;
    int wakes = 0;
    QVERIFY(SleepModule::watch(&context, [&] { ++wakes; }));

    m_logind.impostorPrepareForSleep(false);
    settle();
    QCOMPARE(wakes, 0);
    m_logind.prepareForSleep(false);
    QTRY_COMPARE(wakes, 1);
}

void TestSleepModule::endsWithItsContext()
{
    auto gone = std::make_unique<QObject>();
    int goneWakes = 0;
    QVERIFY(SleepModule::watch(gone.get(), [&] { ++goneWakes; }));
    gone.reset();

    QObject kept;
    int keptWakes = 0;
    QVERIFY(SleepModule::watch(&kept, [&] { ++keptWakes; }));
    m_logind.prepareForSleep(false);
    QTRY_COMPARE(keptWakes, 1);
    settle();
    QCOMPARE(goneWakes, 0);
}

QTEST_GUILESS_MAIN(TestSleepModule)
#include "tst_sleepmodule.moc"
