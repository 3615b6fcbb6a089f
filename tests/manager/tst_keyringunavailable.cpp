// A password host when the keyring cannot be read at all: here no D-Bus session answers.
#include "manager/TunnelManager.h"

#include "TestHome.h"

#include <QFile>
#include <QSettings>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestKeyringUnavailable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void passwordHostStartsNothing();
};

void TestKeyringUnavailable::initTestCase()
{
    // Before the keyring is first used: its connection goes to a bus that does not exist.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ferrobay-test-bus");
}

void TestKeyringUnavailable::passwordHostStartsNothing()
{
    TestHome home;
    QSettings settings(home.settingsFile(), QSettings::IniFormat);
    TunnelManagerOptions o = home.managerOptions(&settings);
    const QString started = home.path() + u"/started"_s;
    o.sshProgram = home.write(u"bin/fake-ssh"_s, "#!/bin/sh\ntouch '" + QFile::encodeName(started) + "'\nexec sleep 1000\n");
    QFile::setPermissions(o.sshProgram, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    SSHHost host;
    host.name = u"Office DB"_s;
    host.hostname = u"db.example"_s;
    host.authMethod = AuthMethod::Password;
    TunnelManager manager(o);
    manager.setHosts({host});
    manager.connect(host);
    QTRY_COMPARE_WITH_TIMEOUT(manager.status(host.id).kind, ConnectionStatus::Error, 30000);
    const QString message = manager.status(host.id).message;
    QVERIFY2(message.startsWith(u"Password unavailable: "_s) && message.size() > 22, qPrintable(message));
    QVERIFY(!manager.nextRetryAt(host.id).isValid());
    QCoreApplication::processEvents(); // the turn in which a queued launch would start ssh
    QCOMPARE(manager.runningProcessCount(), 0);
    QVERIFY(!QFile::exists(started));
    QCOMPARE(manager.status(host.id).message, message);
}

QTEST_GUILESS_MAIN(TestKeyringUnavailable)
#include "tst_keyringunavailable.moc"
