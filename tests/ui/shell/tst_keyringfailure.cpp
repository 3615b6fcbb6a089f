// A keyring that cannot be read: the password field says so, and Save never turns the failed
// read into an empty password written over the stored one.
#include "ShellFixture.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/EditorWidgets.h"
#include "ui/shell/HostDetailView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/WindowRegistry.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestKeyringFailure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failedReadIsNotAnEmptyPassword();
};

void TestKeyringFailure::initTestCase()
{
    // No session bus at this address: every keyring job fails.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ferrobay-test-bus");
}

void TestKeyringFailure::failedReadIsNotAnEmptyPassword()
{
    ShellFixture fixture;
    SSHHost host = ShellFixture::host(u"locked"_s);
    host.authMethod = AuthMethod::Password;
    FerrobayApp &app = fixture.start({host});
    app.openWindow(u"main"_s);
    auto *window = qobject_cast<MainWindow *>(app.windows().window(u"main"_s));
    window->content()->setSelectedID(host.id);
    HostDetailView *detail = window->content()->detail();
    QLineEdit *password = nullptr;
    for (QLineEdit *edit : detail->findChildren<QLineEdit *>()) {
        if (edit->echoMode() == QLineEdit::Password)
            password = edit;
    }
    QVERIFY(password);
    QTRY_VERIFY_WITH_TIMEOUT(password->placeholderText().contains(u"could not be read"_s), 30000);
    QVERIFY(password->text().isEmpty());
    QCOMPARE(detail->editor()->password(), QString());

    auto *save = detail->findChild<QPushButton *>(u"saveButton"_s);
    QVERIFY(!save->isEnabled());
    QSignalSpy stored(&fixture.manager(), &TunnelManager::passwordStored);
    QLineEdit *name = nullptr;
    for (QLineEdit *edit : detail->findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == u"Name"_s)
            name = edit;
    }
    QTest::keyClicks(name, u"!"_s);
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(fixture.storedNames(), QStringList{u"locked!"_s});
    fixture.manager().waitForKeyring();
    QCoreApplication::processEvents();
    QCOMPARE(stored.size(), 0); // the stored password was left alone

    // A password the user types is saved.
    QTest::keyClicks(password, u"new"_s);
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(stored.size() == 1, 30000);
}

QTEST_MAIN(TestKeyringFailure)
#include "tst_keyringfailure.moc"
