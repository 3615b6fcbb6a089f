/*
 * Exercises KeychainStore against a live Secret Service. Each test stores passwords under fresh
 * UUIDs and reads them back through the store, and some also read them through secret-tool, so the
 * item layout is checked from outside as well. newHost records every UUID it hands out, and
 * cleanup removes each one's item and drops the TestHome that init made, so no item outlives its
 * test. The asynchronous tests check how loadLater delivers: never inside the call, always on the
 * caller's thread, nothing after the context is destroyed, and one answer per request even with
 * fifty in flight. Every test skips unless the environment says the private keyring is running.
 */
#include "platform/KeychainStore.h"

#include "TestHome.h"

#include <QHash>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs secret-tool (libsecret's own client) against the same Secret Service, to see the items
// as another program does. QtKeychain files an item under "server" (service) and "user"
// (account).
QByteArray secretTool(const QStringList &arguments, const QByteArray &input = {}, int *exitCode = nullptr)
{
    QProcess tool;
    tool.start(u"secret-tool"_s, arguments);
    // The input goes to the tool's stdin, and closing the write channel ends it, so a tool reading
    // a secret from stdin stops there instead of waiting for more.
    tool.write(input);
    tool.closeWriteChannel();
    // Waits at most 20 seconds, then returns whatever output has arrived by then.
    tool.waitForFinished(20000);
    // A crash yields -1, so it can never compare equal to the successful exit code 0 that callers
    // check for.
    if (exitCode)
        *exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return tool.readAllStandardOutput();
}

QStringList itemAttributes(const QUuid &id)
{
    // Attribute name and value pairs in the order secret-tool takes them: "server", the store's
    // service, "user", the account string made from the UUID.
    return {u"server"_s, QString(KeychainStore::service), u"user"_s, KeychainStore::account(id)};
}

} // namespace

/// The keyring store against a real Secret Service (the private gnome-keyring of run-tests).
class TestKeychainStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void savedPasswordLoadsUnchanged_data();
    void savedPasswordLoadsUnchanged();
    void saveReplacesTheOneItem();
    void removeForgetsThePassword();
    void unknownHostHasNoPassword();
    void bytesThatAreNotUtf8AreNoPassword();
    void waitingRunsNoEventsOfTheCaller();
    void loadLaterDeliversOnTheCallersThread();
    void loadLaterAfterContextIsGoneDeliversNothing();
    void manyLoadsAtOnceEachGetTheirOwn();

private:
    QUuid newHost();

    std::unique_ptr<TestHome> m_home;
    // Every UUID newHost handed out in the current test; QTest calls cleanup even after a failed
    // check, so these items are removed either way.
    QList<QUuid> m_created;
};

void TestKeychainStore::initTestCase()
{
    // Never the user's own keyring: only the throwaway one that scripts/run-tests starts.
    if (qEnvironmentVariableIsEmpty("FERROBAY_KEYRING_READY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs the private keyring that scripts/run-tests starts (D-Bus session with gnome-keyring)");
}

void TestKeychainStore::init()
{
    m_home = std::make_unique<TestHome>();
}

void TestKeychainStore::cleanup()
{
    // Removing a UUID whose item was never saved or is already gone is silent, as
    // removeForgetsThePassword checks.
    for (const QUuid &id : std::as_const(m_created))
        KeychainStore::remove(id);
    m_created.clear();
    m_home.reset();
}

QUuid TestKeychainStore::newHost()
{
    m_created << QUuid::createUuid();
    return m_created.last();
}

void TestKeychainStore::savedPasswordLoadsUnchanged_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << u"hunter2"_s;
    // An empty password must come back as an engaged optional holding an empty string, not as
    // nullopt.
    QTest::newRow("empty is an empty item, not none") << QString();
    QTest::newRow("quotes, spaces, backslashes") << uR"( it's "quoted" \ and \\n spaced )"_s;
    QTest::newRow("non-ASCII letters") << u"Zürich ключ 日本語 ß 🔑"_s;
    // 4000 copies of 'x'.
    QTest::newRow("long") << QString(4000, u'x');
}

void TestKeychainStore::savedPasswordLoadsUnchanged()
{
    QFETCH(QString, password);
    const QUuid id = newHost();
    KeychainStore::save(password, id);
    QCOMPARE(KeychainStore::load(id), std::optional<QString>(password));
    // Filed under the service and the upper-case UUID, holding the UTF-8 bytes.
    int exitCode = -1;
    // secret-tool's output must be exactly the password's UTF-8 bytes, with nothing added or
    // changed.
    QCOMPARE(secretTool(QStringList{u"lookup"_s} + itemAttributes(id), {}, &exitCode), password.toUtf8());
    QCOMPARE(exitCode, 0);
    // The account is the UUID without braces, in upper case.
    QCOMPARE(KeychainStore::account(id), id.toString(QUuid::WithoutBraces).toUpper());
}

void TestKeychainStore::saveReplacesTheOneItem()
{
    const QUuid id = newHost();
    KeychainStore::save(u"first"_s, id);
    KeychainStore::save(u"second"_s, id);
    QCOMPARE(KeychainStore::load(id), std::optional<QString>(u"second"_s));
    // search --all lists every matching item, and each listed item has one "secret = " line, so a
    // count of 1 shows the second save replaced the first item instead of adding another.
    const QByteArray items = secretTool(QStringList{u"search"_s, u"--all"_s} + itemAttributes(id));
    QCOMPARE(items.count("secret = "), 1);
}

void TestKeychainStore::removeForgetsThePassword()
{
    const QUuid id = newHost();
    const QUuid other = newHost();
    KeychainStore::save(u"secret"_s, id);
    KeychainStore::save(u"kept"_s, other);
    KeychainStore::remove(id);
    QCOMPARE(KeychainStore::load(id), std::nullopt);
    QCOMPARE(KeychainStore::load(other), std::optional<QString>(u"kept"_s));
    // A second remove of an absent item must neither fail nor change anything.
    KeychainStore::remove(id); // nothing there any more: silent
    QCOMPARE(KeychainStore::load(id), std::nullopt);
}

void TestKeychainStore::unknownHostHasNoPassword()
{
    QCOMPARE(KeychainStore::load(QUuid::createUuid()), std::nullopt);
}

void TestKeychainStore::bytesThatAreNotUtf8AreNoPassword()
{
    const QUuid id = newHost();
    int exitCode = -1;
    // Stores an item directly, bypassing the store, whose secret holds the bytes 0xFF and 0xFE,
    // which never occur in valid UTF-8.
    secretTool(QStringList{u"store"_s, u"--label=not UTF-8"_s} + itemAttributes(id) + QStringList{u"type"_s, u"plaintext"_s},
               QByteArray("bad \xff\xfe bytes"), &exitCode);
    QCOMPARE(exitCode, 0);
    // An undecodable secret loads as no password, not as garbled text.
    QCOMPARE(KeychainStore::load(id), std::nullopt);
}

void TestKeychainStore::waitingRunsNoEventsOfTheCaller()
{
    const QUuid id = newHost();
    int delivered = 0;
    // Posted to this thread's event queue before any keychain call, so it can run only when
    // something spins the event loop.
    QMetaObject::invokeMethod(this, [&delivered] { ++delivered; }, Qt::QueuedConnection);
    KeychainStore::save(u"pw"_s, id);
    QCOMPARE(KeychainStore::load(id), std::optional<QString>(u"pw"_s));
    KeychainStore::remove(id);
    // A nested event loop would have run the queued call by now.
    QCOMPARE(delivered, 0);
    // QTRY_COMPARE spins the event loop, so the call now runs, showing it had been posted
    // correctly and was only held back.
    QTRY_COMPARE(delivered, 1);
}

void TestKeychainStore::loadLaterDeliversOnTheCallersThread()
{
    const QUuid id = newHost();
    KeychainStore::save(u"later"_s, id);
    // The outer optional records whether the callback ran at all; the inner one is the delivered
    // result.
    std::optional<std::optional<QString>> result;
    QThread *thread = nullptr;
    QObject context;
    KeychainStore::loadLater(id, &context, [&](const std::optional<QString> &password) {
        result = password;
        thread = QThread::currentThread();
    });
    // loadLater must never call back synchronously, even when the answer is quick.
    QVERIFY(!result); // never within the call
    QTRY_VERIFY(result);
    QCOMPARE(*result, std::optional<QString>(u"later"_s));
    QCOMPARE(thread, QThread::currentThread());

    result.reset();
    // A random UUID with no item still gets a callback, carrying nullopt.
    KeychainStore::loadLater(QUuid::createUuid(), &context, [&](const std::optional<QString> &password) { result = password; });
    QTRY_VERIFY(result);
    QCOMPARE(*result, std::nullopt);
}

void TestKeychainStore::loadLaterAfterContextIsGoneDeliversNothing()
{
    const QUuid id = newHost();
    KeychainStore::save(u"x"_s, id);
    bool called = false;
    auto context = std::make_unique<QObject>();
    KeychainStore::loadLater(id, context.get(), [&called](const std::optional<QString> &) { called = true; });
    // The context dies while its load may still be pending.
    context.reset();
    // Jobs run in order: once this answer is in, the earlier one has been delivered too.
    QVERIFY(KeychainStore::load(id));
    // Spins the event loop briefly so that a delivery already posted for the destroyed context
    // would have run and set called.
    QTest::qWait(20);
    QVERIFY(!called);
}

void TestKeychainStore::manyLoadsAtOnceEachGetTheirOwn()
{
    QList<QUuid> ids;
    // 50 hosts, each with its own password, "password 0" through "password 49".
    for (int i = 0; i < 50; ++i) {
        ids << newHost();
        KeychainStore::save(u"password %1"_s.arg(i), ids.last());
    }
    QObject context;
    QHash<int, QString> results;
    for (int i = 0; i < ids.size(); ++i) {
        KeychainStore::loadLater(ids.at(i), &context, [&results, i](const std::optional<QString> &password) {
            results.insert(i, password.value_or(u"<none>"_s));
        });
    }
    // Waits up to 30 seconds for all 50 answers; a duplicate delivery for the same i cannot raise
    // the count, and a misrouted one fails the value checks that follow.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), ids.size(), 30000);
    for (int i = 0; i < ids.size(); ++i)
        QCOMPARE(results.value(i), u"password %1"_s.arg(i));
}

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychainstore.moc"
