// The manager's single-host change signals, the saved copy reconnects use, and keyring jobs
// that never make the caller wait.
#include "TestHome.h"
#include "manager/TunnelManager.h"
#include "model/HostJson.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The tests tell hosts apart by id, so separate calls must give different ids.
SSHHost makeHost(const QString &name)
{
    SSHHost host;
    host.name = name;
    host.hostname = name + u".example"_s;
    host.connectOnStartup = false;
    return host;
}

QStringList namesOf(const QList<SSHHost> &hosts)
{
    QStringList names;
    for (const SSHHost &host : hosts)
        names << host.name;
    return names;
}

// Both variables must be set and non-empty; otherwise the keyring test is skipped.
bool keyringAvailable()
{
    return !qEnvironmentVariableIsEmpty("FERROBAY_KEYRING_READY")
        && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace

class TestHostListSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void singleChangesHaveTheirOwnSignal();
    void setHostsAnnouncesWhatChanged_data();
    void setHostsAnnouncesWhatChanged();
    void moveHosts_data();
    void moveHosts();
    void updateOfADeletedHostAddsNothing();
    void reconnectUsesTheSavedHost();
    void keyringJobsDoNotWaitAndKeepTheirOrder();

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<TunnelManager> makeManager(const QList<SSHHost> &hosts,
                                               std::optional<TunnelManagerOptions> options = {});
    TunnelManagerOptions options() const { return m_home->managerOptions(m_settings.get()); }
};

void TestHostListSignals::init()
{
    m_home = std::make_unique<TestHome>();
    m_settings = std::make_unique<QSettings>(m_home->settingsFile(), QSettings::IniFormat);
}

void TestHostListSignals::cleanup()
{
    m_settings.reset();
    m_home.reset();
}

std::unique_ptr<TunnelManager> TestHostListSignals::makeManager(const QList<SSHHost> &hosts,
                                                                std::optional<TunnelManagerOptions> o)
{
    // The hosts file is written before the manager is built, because the tests expect the
    // manager's list to match it right after construction.
    m_home->write(u".local/share/Ferrobay/hosts.json"_s, HostJson::encodeList(hosts));
    // Options that are given replace the defaults whole, as in reconnectUsesTheSavedHost, which
    // uses its own fake ssh.
    return std::make_unique<TunnelManager>(o ? *o : options());
}

void TestHostListSignals::singleChangesHaveTheirOwnSignal()
{
    const SSHHost a = makeHost(u"a"_s), b = makeHost(u"b"_s);
    auto manager = makeManager({a, b});
    QSignalSpy inserted(manager.get(), &TunnelManager::hostInserted);
    QSignalSpy changed(manager.get(), &TunnelManager::hostChanged);
    QSignalSpy removed(manager.get(), &TunnelManager::hostRemoved);
    QSignalSpy reset(manager.get(), &TunnelManager::hostsReset);
    QSignalSpy any(manager.get(), &TunnelManager::hostsChanged);

    const SSHHost c = makeHost(u"c"_s);
    manager->appendHost(c);
    QCOMPARE(inserted.size(), 1);
    // c is appended after a and b, so it is announced at row 2.
    QCOMPARE(inserted.takeFirst().at(0).toInt(), 2);

    SSHHost renamed = b;
    renamed.name = u"b2"_s;
    QVERIFY(manager->updateHost(renamed));
    QCOMPARE(changed.size(), 1);
    // hostChanged carries the host's id, not its row.
    QCOMPARE(changed.takeFirst().at(0).toUuid(), b.id);
    QCOMPARE(manager->hosts().at(1).name, u"b2"_s);
    // An unchanged value announces nothing.
    QVERIFY(manager->updateHost(renamed));
    QCOMPARE(changed.size(), 0);

    // Deleting a at row 0 shifts c from row 2 to row 1.
    manager->deleteHost(a.id);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.takeFirst().at(0).toInt(), 0);
    QCOMPARE(reset.size(), 0);
    // hostsChanged fired three times: for the insert, the rename and the delete, and not for the
    // unchanged update.
    QCOMPARE(any.size(), 3);
    QCOMPARE(manager->rowOf(c.id), 1);
    QCOMPARE(manager->rowOf(a.id), -1);
}

void TestHostListSignals::setHostsAnnouncesWhatChanged_data()
{
    QTest::addColumn<QStringList>("after"); // names; "x*" is x renamed
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("appended") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}
                              << QStringList{u"inserted 3"_s, u"inserted 4"_s};
    // Removals are announced from the highest row down, so each row is still valid when it is
    // applied: from a b c, c at row 2 goes, then a at row 0, and b stays.
    QTest::newRow("two removed") << QStringList{u"b"_s}
                                 << QStringList{u"removed 2"_s, u"removed 0"_s};
    // b at row 1 is removed; c keeps its id but gets a new hostname, so it is announced by id as
    // changed and not removed and inserted.
    QTest::newRow("removed and renamed") << QStringList{u"a"_s, u"c*"_s}
                                         << QStringList{u"removed 1"_s, u"changed c"_s};
    QTest::newRow("renamed in place") << QStringList{u"a*"_s, u"b"_s, u"c"_s} << QStringList{u"changed a"_s};
    // Reordering the same hosts gives a single reset and no per-row signals.
    QTest::newRow("reordered") << QStringList{u"c"_s, u"a"_s, u"b"_s} << QStringList{u"reset"_s};
    QTest::newRow("emptied") << QStringList{} << QStringList{u"removed 2"_s, u"removed 1"_s, u"removed 0"_s};
}

void TestHostListSignals::setHostsAnnouncesWhatChanged()
{
    QFETCH(QStringList, after);
    QFETCH(QStringList, expected);
    QHash<QString, SSHHost> byName;
    QList<SSHHost> before;
    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s}) {
        byName.insert(name, makeHost(name));
        before << byName.value(name);
    }
    auto manager = makeManager(before);
    QStringList seen;
    connect(manager.get(), &TunnelManager::hostInserted, this, [&](int row) { seen << u"inserted %1"_s.arg(row); });
    connect(manager.get(), &TunnelManager::hostRemoved, this, [&](int row) { seen << u"removed %1"_s.arg(row); });
    connect(manager.get(), &TunnelManager::hostsReset, this, [&] { seen << u"reset"_s; });
    connect(manager.get(), &TunnelManager::hostChanged, this, [&](const QUuid &id) {
        // The handler reads the name from the manager, so the new list must already be in place
        // when hostChanged fires.
        seen << u"changed "_s + manager->host(id)->name;
    });
    QList<SSHHost> next;
    for (const QString &name : after) {
        // Only the first letter names the host. A name not in before, such as d, gets a fresh host
        // with a new id, which setHosts sees as an insertion.
        const QString base = name.left(1);
        SSHHost host = byName.value(base, makeHost(base));
        if (name.endsWith(u'*'))
            host.hostname = u"renamed"_s; // same host, another value
        next << host;
    }
    manager->setHosts(next);
    QCOMPARE(seen, expected);
    // The final list equals next exactly, order included.
    QCOMPARE(manager->hosts(), next);
}

void TestHostListSignals::moveHosts_data()
{
    QTest::addColumn<QStringList>("moving");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("expected");
    // row is the position in the old list before which the moved hosts land; 5 is past the last
    // host, so a ends up last.
    QTest::newRow("first to end") << QStringList{u"a"_s} << 5 << QStringList{u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"a"_s};
    QTest::newRow("last to front") << QStringList{u"e"_s} << 0 << QStringList{u"e"_s, u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::newRow("down, before d") << QStringList{u"a"_s} << 3 << QStringList{u"b"_s, u"c"_s, u"a"_s, u"d"_s, u"e"_s};
    // a and e are moved before c, which gives b a e c d. The moved hosts keep their list order, a
    // before e, whatever order the column names them in.
    QTest::newRow("two apart, before c") << QStringList{u"e"_s, u"a"_s} << 2
                                         << QStringList{u"b"_s, u"a"_s, u"e"_s, u"c"_s, u"d"_s};
    // Moving b onto its own row changes nothing, so moveHosts returns false.
    QTest::newRow("onto itself") << QStringList{u"b"_s} << 1 << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
}

void TestHostListSignals::moveHosts()
{
    QFETCH(QStringList, moving);
    QFETCH(int, row);
    QFETCH(QStringList, expected);
    QList<SSHHost> hosts;
    QList<QUuid> ids;
    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}) {
        hosts << makeHost(name);
        // ids are collected in list order, not in the order of the moving column.
        if (moving.contains(name))
            ids << hosts.last().id;
    }
    auto manager = makeManager(hosts);
    // Replaying the announced moves on the old list gives the new one.
    QList<SSHHost> replay = manager->hosts();
    // Each hostMoved(from, to) is replayed on the copy with QList::move, so every announced pair
    // must be valid at the moment it is sent.
    connect(manager.get(), &TunnelManager::hostMoved, this, [&](int from, int to) { replay.move(from, to); });
    QSignalSpy reset(manager.get(), &TunnelManager::hostsReset);
    const bool moved = manager->moveHosts(ids, row);
    QCOMPARE(namesOf(manager->hosts()), expected);
    // moveHosts returns true exactly when the order changed.
    QCOMPARE(moved, expected != QStringList({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}));
    QCOMPARE(namesOf(replay), expected);
    QCOMPARE(reset.size(), 0);
}

void TestHostListSignals::updateOfADeletedHostAddsNothing()
{
    const SSHHost a = makeHost(u"a"_s), b = makeHost(u"b"_s);
    auto manager = makeManager({a, b});
    SSHHost edited = a;
    edited.name = u"edited"_s;
    // The edit changes only the live list; nothing is saved yet.
    QVERIFY(manager->updateHost(edited));
    manager->deleteHost(a.id);
    // Once a is deleted, updateHost returns false instead of adding the edited host back.
    QVERIFY(!manager->updateHost(edited));
    // Saving writes only b, and a has no saved copy left either.
    manager->save();
    QFile file(manager->hostsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(namesOf(*HostJson::decodeList(file.readAll())), QStringList{u"b"_s});
    QVERIFY(!manager->savedHost(a.id));
}

// A host that failed and waits to reconnect while its name is being typed: the retry uses the
// saved host, so a half-typed address never becomes an ssh run by itself.
void TestHostListSignals::reconnectUsesTheSavedHost()
{
    TunnelManagerOptions o = options();
    // The fake ssh appends its arguments to a log next to itself and always exits 255, so every
    // run fails and the manager keeps retrying.
    const QString script = m_home->write(u"fake-ssh"_s, "#!/bin/sh\necho \"$@\" >> \"$0.log\"\nexit 255\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    o.sshProgram = script;
    o.backoffBaseSeconds = 20; // 20 ms with the test's millisecond second
    o.backoffCapSeconds = 20;
    SSHHost host = makeHost(u"a"_s);
    host.hostname = u"server.example"_s;
    auto manager = makeManager({host}, o);
    manager->connect(host);
    // Waits until the first failure has put the host into its retry state.
    QTRY_VERIFY(manager->status(host.id).message.startsWith(u"Reconnecting"_s));

    SSHHost typing = host;
    typing.hostname = u"serv"_s;
    // updateHost changes the live host, but savedHost still holds the last saved address.
    QVERIFY(manager->updateHost(typing));
    QCOMPARE(manager->savedHost(host.id)->hostname, u"server.example"_s);
    auto runs = [&] {
        QFile log(script + u".log"_s);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    // Counts the runs so far, then waits for at least three more; on timeout the message shows the
    // log and the current status.
    const qsizetype before = runs().count('\n');
    QTRY_VERIFY2(runs().count('\n') >= before + 3, qPrintable(QString::fromUtf8(runs()) + manager->status(host.id).message));
    // Each log line ends with the last argument, so " serv" at a line's end would mean a run used
    // the half-typed address.
    QVERIFY2(!runs().contains(" serv\n"), runs().constData());
    // Retries stop before saving, so the new address is checked only through savedHost.
    manager->disconnect(host);

    // Saved, the new address is the one used.
    manager->save();
    QCOMPARE(manager->savedHost(host.id)->hostname, u"serv"_s);
}

void TestHostListSignals::keyringJobsDoNotWaitAndKeepTheirOrder()
{
    if (!keyringAvailable())
        QSKIP("needs the private keyring that scripts/run-tests starts");
    const SSHHost host = makeHost(u"a"_s);
    auto manager = makeManager({host});
    QSignalSpy stored(manager.get(), &TunnelManager::passwordStored);
    // Two saves in a row, then a read that must return second, which shows the jobs run in the
    // order they were issued.
    manager->savePassword(host.id, u"first"_s);
    manager->savePassword(host.id, u"second"_s);
    std::optional<KeychainStore::Read> answer;
    manager->readPassword(host.id, this, [&](const KeychainStore::Read &read) { answer = read; });
    // Nothing is answered before the event loop runs: the caller never waited.
    QVERIFY(!answer);
    QTRY_VERIFY(answer);
    QCOMPARE(answer->outcome, KeychainStore::Read::Found);
    QCOMPARE(answer->password, u"second"_s);
    // passwordStored fires once for each save, and may still be pending after the read's answer
    // arrives.
    QTRY_COMPARE(stored.size(), 2);

    manager->removePassword(host.id);
    answer.reset();
    manager->readPassword(host.id, this, [&](const KeychainStore::Read &read) { answer = read; });
    QTRY_VERIFY(answer);
    // Reading after removal reports Missing.
    QCOMPARE(answer->outcome, KeychainStore::Read::Missing);

    // An answer for a context that is gone is dropped.
    auto context = std::make_unique<QObject>();
    bool called = false;
    manager->readPassword(host.id, context.get(), [&](const KeychainStore::Read &) { called = true; });
    // The context is destroyed while its read is still pending.
    context.reset();
    KeychainStore::load(QUuid::createUuid()); // answered after the read above
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

QTEST_GUILESS_MAIN(TestHostListSignals)
#include "tst_hostlistsignals.moc"
