/*
 * Widget tests for the new-host dialog. init() builds a fresh temporary home, an INI settings file
 * and a tunnel manager for each test. showSheet() opens a NewHostSheet on that manager, and the
 * tests drive it with simulated keys and clicks. They check the defaults a new sheet shows, that
 * Create stays disabled until a non-blank host name is typed, that Create or Return emits created
 * with the edited host and password, and that Cancel or Escape rejects without emitting. The
 * manager's host list is checked to stay empty in every case.
 */
#include "TestHome.h"

#include "manager/TunnelManager.h"
#include "ui/editor/HostEditor.h"
#include "ui/editor/NewHostSheet.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestNewHostSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startsWithADefaultHost();
    void createWaitsForAHostName_data();
    void createWaitsForAHostName();
    void cancelCreatesNothing_data();
    void cancelCreatesNothing();

private:
    // Replaces any earlier sheet, opens it and waits until it is the active window before a test
    // types into it.
    NewHostSheet *showSheet();
    // Looks a line edit up by object name in the current sheet. findChild gives null when no child
    // has that name, and m_sheet is only set after showSheet().
    QLineEdit *field(const QString &name) const { return m_sheet->findChild<QLineEdit *>(name); }

    // Each member is built from the one above it: the settings file lives in the home, and the
    // manager takes the settings pointer through its options.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<TunnelManager> m_manager;
    std::unique_ptr<NewHostSheet> m_sheet;
};

void TestNewHostSheet::init()
{
    m_home = std::make_unique<TestHome>();
    m_settings = std::make_unique<QSettings>(m_home->settingsFile(), QSettings::IniFormat);
    m_manager = std::make_unique<TunnelManager>(m_home->managerOptions(m_settings.get()));
}

void TestNewHostSheet::cleanup()
{
    // The sheet was built on the manager, so it is released first, then the manager that uses the
    // settings, then the settings before the home that holds their file.
    m_sheet.reset();
    m_manager.reset();
    m_settings.reset();
    m_home.reset();
}

NewHostSheet *TestNewHostSheet::showSheet()
{
    m_sheet = std::make_unique<NewHostSheet>(*m_manager);
    m_sheet->open();
    m_sheet->activateWindow();
    // qFatal instead of QVERIFY because QVERIFY returns void and cannot be used in a helper that
    // returns a pointer.
    if (!QTest::qWaitForWindowActive(m_sheet.get()))
        qFatal("sheet not shown");
    return m_sheet.get();
}

void TestNewHostSheet::startsWithADefaultHost()
{
    NewHostSheet *sheet = showSheet();
    QCOMPARE(sheet->windowTitle(), u"New Tunnel"_s);
    QCOMPARE(sheet->size(), QSize(680, 540));
    QVERIFY(sheet->isModal());

    SSHHost expected;
    // Copying only the generated id into a default SSHHost makes the next comparison check every
    // other field against its default value.
    expected.id = sheet->host().id;
    QVERIFY(!expected.id.isNull());
    QCOMPARE(sheet->host(), expected);
    QCOMPARE(field(u"nameField"_s)->text(), u"Unnamed"_s);
    QCOMPARE(field(u"portField"_s)->text(), u"22"_s);
    QCOMPARE(sheet->findChild<QTabBar *>(u"tabPicker"_s)->currentIndex(), 0);
    QCOMPARE(sheet->password(), QString());

    // Two sheets never share an id.
    NewHostSheet another(*m_manager);
    // another is never shown; constructing it is enough for it to have an id.
    QVERIFY(another.host().id != sheet->host().id);
}

void TestNewHostSheet::createWaitsForAHostName_data()
{
    // One row accepts with a click and a password containing a space; the other accepts with
    // Return and no password, which must leave key authentication chosen.
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("pressReturn");
    QTest::newRow("click Create, with a password") << u"pa ss"_s << false;
    QTest::newRow("Return, blank password") << QString() << true;
}

void TestNewHostSheet::createWaitsForAHostName()
{
    QFETCH(QString, password);
    QFETCH(bool, pressReturn);

    NewHostSheet *sheet = showSheet();
    QSignalSpy created(sheet, &NewHostSheet::created);
    auto *create = sheet->findChild<QPushButton *>(u"createButton"_s);
    QLineEdit *hostname = field(u"hostnameField"_s);
    // The host name field starts empty, so Create starts disabled.
    QVERIFY(!create->isEnabled());

    // Return while Create is disabled does nothing; blanks are no host name.
    hostname->setFocus();
    QTest::keyClick(hostname, Qt::Key_Return);
    QTest::keyClicks(hostname, u"  "_s);
    QVERIFY(!create->isEnabled());
    // A second Return with only spaces typed must still create nothing and leave the sheet open.
    QTest::keyClick(hostname, Qt::Key_Return);
    QCOMPARE(created.size(), 0);
    QVERIFY(sheet->isVisible());

    // selectAll makes the typed name replace the two spaces instead of being appended to them, so
    // the host name is exactly db.example.com.
    hostname->selectAll();
    QTest::keyClicks(hostname, u"db.example.com"_s);
    QVERIFY(create->isEnabled());
    QTest::keyClicks(field(u"tagsField"_s), u"prod"_s);
    if (!password.isEmpty()) {
        // The password controls are on tab 1; clicking the password button there is what makes the
        // emitted host report AuthMethod::Password.
        sheet->editor()->setCurrentTab(1);
        QTest::mouseClick(sheet->findChild<QPushButton *>(u"authPasswordButton"_s), Qt::LeftButton);
        QTest::keyClicks(field(u"passwordField"_s), password);
    }

    if (pressReturn)
        QTest::keyClick(hostname, Qt::Key_Return);
    else
        QTest::mouseClick(create, Qt::LeftButton);

    QCOMPARE(created.size(), 1);
    // created carries the host as its first argument and the password as its second.
    const SSHHost host = created.first().at(0).value<SSHHost>();
    QCOMPARE(host.hostname, u"db.example.com"_s);
    QCOMPARE(host.tags, u"prod"_s);
    // The name was never edited, so it keeps the default the sheet started with.
    QCOMPARE(host.name, u"Unnamed"_s);
    QCOMPARE(host.authMethod, password.isEmpty() ? AuthMethod::Key : AuthMethod::Password);
    QCOMPARE(host, sheet->host());
    QCOMPARE(created.first().at(1).toString(), password);
    QCOMPARE(sheet->result(), int(QDialog::Accepted));
    QVERIFY(!sheet->isVisible());
    // The sheet writes nothing itself: the caller adds the host.
    QVERIFY(m_manager->hosts().isEmpty());
}

void TestNewHostSheet::cancelCreatesNothing_data()
{
    // Both ways to dismiss must reject the dialog.
    QTest::addColumn<bool>("pressEscape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape") << true;
}

void TestNewHostSheet::cancelCreatesNothing()
{
    QFETCH(bool, pressEscape);

    NewHostSheet *sheet = showSheet();
    QSignalSpy created(sheet, &NewHostSheet::created);
    // A host name is typed so that Create is enabled, and dismissing still discards a form that
    // could have been accepted.
    QTest::keyClicks(field(u"hostnameField"_s), u"db.example.com"_s);
    if (pressEscape)
        QTest::keyClick(field(u"hostnameField"_s), Qt::Key_Escape);
    else
        QTest::mouseClick(sheet->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
    QCOMPARE(sheet->result(), int(QDialog::Rejected));
    QVERIFY(!sheet->isVisible());
    QCOMPARE(created.size(), 0);
    QVERIFY(m_manager->hosts().isEmpty());
}

QTEST_MAIN(TestNewHostSheet)
#include "tst_newhostsheet.moc"
