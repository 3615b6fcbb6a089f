/*
 * Drives the HostEditor widget the way a person does, with mouse clicks, key presses and typing
 * into children found by object name. It checks both the host reported through hostEdited and what
 * the widgets show. init gives every test a fresh TestHome, settings file and TunnelManager;
 * showEditor builds the editor over that manager and waits until its window is active. The cases
 * cover switching a rule's type and the proposed free port, conflict lines that take other hosts
 * into account, the PAC pattern editor, alias mode, tab order, identity file and password
 * handling, number field checks, and setters that emit nothing. pictures only saves screenshots
 * when an environment variable names a folder.
 */
#include "TestHome.h"

#include "manager/TunnelManager.h"
#include "ui/editor/ForwardingRuleRow.h"
#include "ui/editor/ForwardingTable.h"
#include "ui/editor/GeneralTabView.h"
#include "ui/editor/HostEditor.h"
#include "ui/editor/IdentityFileChooser.h"
#include "ui/editor/NewHostSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Local and Remote rules get the target db.internal:5432; a Dynamic rule gets no target, since it
// has no target side.
ForwardingRule rule(ForwardingType type, qint64 bindPort, bool enabled = true)
{
    ForwardingRule r;
    r.type = type;
    r.bindPort = bindPort;
    r.enabled = enabled;
    if (type != ForwardingType::Dynamic) {
        r.targetAddress = u"db.internal"_s;
        r.targetPort = 5432;
    }
    return r;
}

// The hostname is the name lowercased plus ".example.com", e.g. "Web" gives "web.example.com".
SSHHost host(const QString &name, const QList<ForwardingRule> &rules = {})
{
    SSHHost h;
    h.name = name;
    h.hostname = name.toLower() + u".example.com"_s;
    h.forwardingRules = rules;
    return h;
}

// A missing child ends the run with qFatal rather than crashing later on a null pointer, and the
// message names the child.
template<typename T>
T *child(const QWidget *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// Returns the texts of every QLabel named conflictLine, in findChildren order. The tests expect
// that order to follow the rules.
QStringList conflictLines(const HostEditor &editor)
{
    QStringList lines;
    for (const QLabel *label : editor.findChildren<QLabel *>(u"conflictLine"_s))
        lines.append(label->text());
    return lines;
}

// Clicks a check box on its box: a click on the empty part of a wide check box misses it.
void clickToggle(QCheckBox *toggle)
{
    // The point is 6 pixels from the left edge, halfway down the box.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
}

// Replaces a field's text the way a person does: select everything, then type.
void retype(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    // Backspace deletes the whole selection, so the field is empty before typing starts and each
    // typed character arrives as its own keystroke.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

class TestHostEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void typeSwitchToDynamicProposesAFreePort_data();
    void typeSwitchToDynamicProposesAFreePort();
    void conflictLinesFollowRulesNamesAndOtherHosts();
    void pacPatternEditorOnlyForASelectedDynamicRule();
    void aliasModeHidesFieldsAndKeepsTheirValues();
    void tabKeyWalksTheFormInOrder();
    void identityFileThroughThePanelAndAuthSwitch();
    void numberFieldsNeverReportHalfTypedValues();
    void programmaticChangesEmitNothingAndPasswordState();
    void pictures();

private:
    HostEditor *showEditor(const SSHHost &edited);

    // cleanup frees these in reverse order. The editor goes first because it was built over the
    // manager, and the manager before the settings it was given.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<TunnelManager> m_manager;
    std::unique_ptr<HostEditor> m_editor;
};

void TestHostEditor::init()
{
    m_home = std::make_unique<TestHome>();
    m_settings = std::make_unique<QSettings>(m_home->settingsFile(), QSettings::IniFormat);
    m_manager = std::make_unique<TunnelManager>(m_home->managerOptions(m_settings.get()));
}

void TestHostEditor::cleanup()
{
    // The editor is released before the manager it refers to.
    m_editor.reset();
    m_manager.reset();
    m_settings.reset();
    m_home.reset();
}

HostEditor *TestHostEditor::showEditor(const SSHHost &edited)
{
    // Assigning replaces any earlier editor, which is destroyed at that point.
    m_editor = std::make_unique<HostEditor>(*m_manager);
    m_editor->setHost(edited);
    // A fixed size keeps layouts and click positions the same on every run.
    m_editor->resize(680, 700);
    m_editor->show();
    m_editor->activateWindow();
    // Focus moves (and so a number field's leaving) need an active window.
    if (!QTest::qWaitForWindowActive(m_editor.get()))
        qFatal("editor not shown");
    return m_editor.get();
}

void TestHostEditor::typeSwitchToDynamicProposesAFreePort_data()
{
    // The start columns give the rule's bind side before the switch. The expected columns give it
    // after the switch to Dynamic.
    QTest::addColumn<qint64>("startPort");
    QTest::addColumn<QString>("startAddress");
    QTest::addColumn<QString>("expectedAddress");
    QTest::addColumn<qint64>("expectedPort");

    // The other host holds 21000, 21001 and (disabled) 21003: the first free one is 21002.
    QTest::newRow("rule without a port gets localhost and the next free port")
        << qint64(0) << QString() << u"localhost"_s << qint64(21002);
    // A rule that already has a port keeps its own address and port instead of getting a proposal.
    QTest::newRow("rule with a port keeps address and port")
        << qint64(8080) << u"127.0.0.1"_s << u"127.0.0.1"_s << qint64(8080);
}

void TestHostEditor::typeSwitchToDynamicProposesAFreePort()
{
    QFETCH(qint64, startPort);
    QFETCH(QString, startAddress);
    QFETCH(QString, expectedAddress);
    QFETCH(qint64, expectedPort);

    // The other host's rules make up the ports that the proposal must avoid.
    m_manager->setHosts({host(u"Other"_s, {rule(ForwardingType::Dynamic, 21000),
                                          rule(ForwardingType::Local, 21001),
                                          rule(ForwardingType::Local, 21003, false)})});
    HostEditor *editor = showEditor(host(u"Edited"_s));
    QSignalSpy edits(editor, &HostEditor::hostEdited);

    // A new rule from "+", then its bind side typed when the case has one.
    QTest::mouseClick(child<QToolButton>(editor, u"addRuleButton"_s), Qt::LeftButton);
    ForwardingTable *table = editor->generalTab()->forwardingTable();
    QCOMPARE(table->rows().size(), 1);
    ForwardingRuleRow *row = table->rows().first();
    // A rule added with + becomes the selected one.
    QCOMPARE(table->selectedID(), row->rule().id);
    // In the row without a port nothing is typed, so the bind port stays 0 and the bind address
    // stays empty.
    if (startPort != 0) {
        QTest::keyClicks(child<QLineEdit>(row, u"bindAddressField"_s), startAddress);
        retype(child<QLineEdit>(row, u"bindPortField"_s), QString::number(startPort));
    }
    const ForwardingRule before = editor->host().forwardingRules.first();
    // bindPort already carries the typed value, which shows that typing reaches the host before
    // the type changes.
    QCOMPARE(before.bindPort, startPort);

    // Down twice: Local -> Remote (nothing else changes) -> Dynamic.
    auto *type = child<QComboBox>(row, u"typePicker"_s);
    type->setFocus();
    // The first Down goes from Local, the type of a new rule, to Remote.
    QTest::keyClick(type, Qt::Key_Down);
    QCOMPARE(editor->host().forwardingRules.first().type, ForwardingType::Remote);
    QCOMPARE(editor->host().forwardingRules.first().bindPort, startPort);
    QCOMPARE(editor->host().forwardingRules.first().bindAddress, startAddress);
    QTest::keyClick(type, Qt::Key_Down);

    const ForwardingRule after = edits.last().first().value<SSHHost>().forwardingRules.first();
    QCOMPARE(after.type, ForwardingType::Dynamic);
    QCOMPARE(after.bindAddress, expectedAddress);
    QCOMPARE(after.bindPort, expectedPort);
    // The hidden target side is kept, and the fields show the new values.
    QCOMPARE(after.targetAddress, before.targetAddress);
    QCOMPARE(editor->host().forwardingRules.first(), after);
    QCOMPARE(child<QLineEdit>(row, u"bindAddressField"_s)->text(), expectedAddress);
    QCOMPARE(child<QLineEdit>(row, u"bindPortField"_s)->text(), QString::number(expectedPort));
    QVERIFY(!child<QLineEdit>(row, u"targetAddressField"_s)->isVisible());
    QVERIFY(child<QPlainTextEdit>(editor, u"pacPatternsEditor"_s)->isVisible());

    // Back to Local: the port stays, the target side shows again.
    QTest::keyClick(type, Qt::Key_Home);
    QCOMPARE(editor->host().forwardingRules.first().type, ForwardingType::Local);
    // The port that Dynamic gave the rule is kept when going back to Local.
    QCOMPARE(editor->host().forwardingRules.first().bindPort, expectedPort);
    QVERIFY(child<QLineEdit>(row, u"targetAddressField"_s)->isVisible());
}

void TestHostEditor::conflictLinesFollowRulesNamesAndOtherHosts()
{
    // The other host's Local 5432 is what the edited host's third rule collides with.
    SSHHost other = host(u"Database"_s, {rule(ForwardingType::Local, 5432)});
    // Two rules share 8080 within this host, and two use 5432, one of them Remote.
    SSHHost edited = host(u"Web"_s, {rule(ForwardingType::Local, 8080), rule(ForwardingType::Dynamic, 8080),
                                      rule(ForwardingType::Local, 5432), rule(ForwardingType::Remote, 5432)});
    m_manager->setHosts({other, edited});
    HostEditor *editor = showEditor(edited);

    // In rule order: the in-host duplicate first, then the other host's port. Remote rules never
    // take part.
    QCOMPARE(conflictLines(*editor), QStringList({u"Port 8080 is used by two rules on this host"_s,
                                                  u"Port 5432 conflicts with \"Database\""_s}));

    // Typing another port on the second rule removes its line at once.
    ForwardingRuleRow *second = editor->generalTab()->forwardingTable()->rows().at(1);
    // The second rule is the Dynamic one on 8080. Moving it to 9090 ends the duplicate within the
    // host.
    retype(child<QLineEdit>(second, u"bindPortField"_s), u"9090"_s);
    QCOMPARE(conflictLines(*editor), QStringList({u"Port 5432 conflicts with \"Database\""_s}));

    // Disabling the third rule clears the last line; the area disappears.
    clickToggle(child<QCheckBox>(editor->generalTab()->forwardingTable()->rows().at(2), u"enabledToggle"_s));
    QVERIFY(conflictLines(*editor).isEmpty());
    QVERIFY(!child<QWidget>(editor, u"conflictLines"_s)->isVisible());

    // Another host starting to use 9090 shows up through the manager's change signal.
    other.forwardingRules.append(rule(ForwardingType::Dynamic, 9090));
    // The new name holds quotes, and the expected line shows it inside quotes without escaping.
    other.name = u"Proxy \"EU\""_s;
    m_manager->setHosts({other, editor->host()});
    // QTRY because the update comes through the manager's signal and not from anything done in the
    // editor.
    QTRY_COMPARE(conflictLines(*editor), QStringList({u"Port 9090 conflicts with \"Proxy \"EU\"\""_s}));
    QVERIFY(child<QWidget>(editor, u"conflictLines"_s)->isVisible());
}

void TestHostEditor::pacPatternEditorOnlyForASelectedDynamicRule()
{
    ForwardingRule dynamic = rule(ForwardingType::Dynamic, 1080);
    dynamic.pacPatterns = u"*.corp.com\nintranet"_s;
    SSHHost edited = host(u"Socks"_s, {rule(ForwardingType::Local, 8080), dynamic});
    HostEditor *editor = showEditor(edited);
    QSignalSpy edits(editor, &HostEditor::hostEdited);
    ForwardingTable *table = editor->generalTab()->forwardingTable();
    auto *patterns = child<QPlainTextEdit>(editor, u"pacPatternsEditor"_s);
    auto *minus = child<QToolButton>(editor, u"removeRuleButton"_s);

    // At first no rule is selected, so the patterns editor is hidden and minus is disabled.
    QVERIFY(!patterns->isVisible());
    QVERIFY(!minus->isEnabled());

    // Clicking the Dynamic row selects it and shows its patterns.
    QTest::mouseClick(table->rows().at(1), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(table->selectedID(), dynamic.id);
    QVERIFY(patterns->isVisible());
    QCOMPARE(patterns->toPlainText(), dynamic.pacPatterns);
    QVERIFY(minus->isEnabled());
    QCOMPARE(patterns->placeholderText(), u"one host glob per line, e.g. *.corp.com"_s);

    // Typing there edits that rule, and a later edit in the row keeps the typed patterns.
    patterns->setFocus();
    patterns->moveCursor(QTextCursor::End);
    // Return starts a new line after the existing patterns, so "*.lab" becomes a third pattern.
    QTest::keyClick(patterns, Qt::Key_Return);
    QTest::keyClicks(patterns, u"*.lab"_s);
    QCOMPARE(edits.last().first().value<SSHHost>().forwardingRules.at(1).pacPatterns,
             u"*.corp.com\nintranet\n*.lab"_s);
    // The second row is the Dynamic rule, which is moved to 1081 here.
    retype(child<QLineEdit>(table->rows().at(1), u"bindPortField"_s), u"1081"_s);
    QCOMPARE(editor->host().forwardingRules.at(1).bindPort, 1081);
    QCOMPARE(editor->host().forwardingRules.at(1).pacPatterns, u"*.corp.com\nintranet\n*.lab"_s);

    // Focusing a field of the Local row selects that row: the editor goes away.
    QTest::mouseClick(child<QLineEdit>(table->rows().at(0), u"targetAddressField"_s), Qt::LeftButton);
    QCOMPARE(table->selectedID(), edited.forwardingRules.at(0).id);
    QVERIFY(!patterns->isVisible());

    // Turning the selected rule into a Dynamic one brings it back, empty.
    auto *type = child<QComboBox>(table->rows().at(0), u"typePicker"_s);
    type->setFocus();
    // End selects the last type in the picker, Dynamic.
    QTest::keyClick(type, Qt::Key_End);
    QVERIFY(patterns->isVisible());
    // The Local rule had no patterns, so it shows none as a Dynamic rule.
    QVERIFY(patterns->toPlainText().isEmpty());

    // Minus removes the selected rule and clears the selection.
    QTest::mouseClick(minus, Qt::LeftButton);
    QCOMPARE(editor->host().forwardingRules.size(), 1);
    QCOMPARE(editor->host().forwardingRules.first().id, dynamic.id);
    QCOMPARE(table->selectedID(), std::nullopt);
    QVERIFY(!minus->isEnabled());
    QVERIFY(!patterns->isVisible());
    // The last emitted host matches the editor's, so the removal was reported.
    QCOMPARE(edits.last().first().value<SSHHost>(), editor->host());

    // Without rules the table says how to add one.
    QTest::mouseClick(table->rows().at(0), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(minus, Qt::LeftButton);
    QVERIFY(editor->host().forwardingRules.isEmpty());
    QVERIFY(child<QLabel>(editor, u"emptyRulesText"_s)->isVisible());
    QCOMPARE(child<QLabel>(editor, u"emptyRulesText"_s)->text(), u"No forwarding rules — click + to add"_s);
}

void TestHostEditor::aliasModeHidesFieldsAndKeepsTheirValues()
{
    SSHHost edited = host(u"Jumpy"_s);
    edited.username = u"deploy"_s;
    edited.proxyJump = u"ops@bastion:2200"_s;
    edited.port = 2222;
    HostEditor *editor = showEditor(edited);
    QSignalSpy edits(editor, &HostEditor::hostEdited);
    auto *alias = child<QCheckBox>(editor, u"aliasToggle"_s);
    auto *hostname = child<QLineEdit>(editor, u"hostnameField"_s);
    const QList<QWidget *> hidden = {child<QWidget>(editor, u"usernameField"_s),
                                     child<QWidget>(editor, u"proxyJumpField"_s),
                                     child<QWidget>(editor, u"portField"_s)};
    QCOMPARE(hostname->placeholderText(), u"IP address or hostname"_s);

    // A single click gives one hostEdited, where only useSSHConfigAlias has changed. Username,
    // jump host and port keep their values while hidden.
    clickToggle(alias);
    for (QWidget *field : hidden)
        QVERIFY2(!field->isVisible(), qPrintable(field->objectName()));
    QCOMPARE(hostname->placeholderText(), u"SSH config alias, e.g. f"_s);
    QCOMPARE(edits.size(), 1);
    SSHHost expected = edited;
    expected.useSSHConfigAlias = true;
    QCOMPARE(edits.last().first().value<SSHHost>(), expected);
    // The labels of hidden rows go too.
    for (QLabel *label : editor->findChildren<QLabel *>()) {
        if (label->text() == u"User"_s || label->text() == u"Jump Host"_s)
            QVERIFY(!label->isVisible());
    }

    // The space bar works the toggle as well; everything shows again with its value.
    alias->setFocus();
    QTest::keyClick(alias, Qt::Key_Space);
    for (QWidget *field : hidden)
        QVERIFY(field->isVisible());
    QCOMPARE(child<QLineEdit>(editor, u"usernameField"_s)->text(), u"deploy"_s);
    QCOMPARE(child<QLineEdit>(editor, u"portField"_s)->text(), u"2222"_s);
    // After a second toggle the host equals the one passed in, since the hidden values were never
    // cleared.
    QCOMPARE(editor->host(), edited);
}

void TestHostEditor::tabKeyWalksTheFormInOrder()
{
    HostEditor *editor = showEditor(host(u"Keyboard"_s, {rule(ForwardingType::Local, 8080),
                                                         rule(ForwardingType::Dynamic, 1080)}));
    // A rule added later is reached in its place, not after everything else.
    QTest::mouseClick(child<QToolButton>(editor, u"addRuleButton"_s), Qt::LeftButton);

    auto *jump = child<QLineEdit>(editor, u"proxyJumpField"_s);
    // Starting from the jump host field, the next Tab enters the first forwarding row.
    jump->setFocus();
    QCOMPARE(QApplication::focusWidget(), jump);
    QStringList reached;
    const QStringList localRow = {u"typePicker"_s, u"bindAddressField"_s, u"bindPortField"_s,
                                  u"targetAddressField"_s, u"targetPortField"_s, u"enabledToggle"_s};
    const QStringList dynamicRow = {u"typePicker"_s, u"bindAddressField"_s, u"bindPortField"_s,
                                    u"enabledToggle"_s};
    // Local, Dynamic, then the added rule, which is a Local one. The rows are followed by the
    // buttons and toggles after the table: 20 stops in all.
    QStringList expected = localRow + dynamicRow + localRow;
    expected += {u"addRuleButton"_s, u"removeRuleButton"_s, u"noSessionToggle"_s, u"connectOnStartupToggle"_s};
    QList<const ForwardingRuleRow *> rows;
    // Tab is pressed until as many widgets have been reached as expected, so a wrong order shows
    // up in the comparison after the loop.
    while (reached.size() < expected.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget()->objectName());
        // Moving into a row selects its rule.
        if (reached.last() == u"typePicker"_s) {
            // The type picker's parent widget is taken to be its row; QVERIFY fails the test when
            // the cast gives null.
            auto *row = qobject_cast<ForwardingRuleRow *>(QApplication::focusWidget()->parentWidget());
            QVERIFY(row);
            QCOMPARE(editor->generalTab()->forwardingTable()->selectedID(), row->rule().id);
            rows.append(row);
        }
    }
    QCOMPARE(reached, expected);
    // The rows were entered in table order, the added one last, and each was entered once.
    QCOMPARE(rows, QList<const ForwardingRuleRow *>(editor->generalTab()->forwardingTable()->rows().cbegin(),
                                                    editor->generalTab()->forwardingTable()->rows().cend()));
}

void TestHostEditor::identityFileThroughThePanelAndAuthSwitch()
{
    HostEditor *editor = showEditor(host(u"Keys"_s));
    // Tab index 1 holds the identity file and authentication controls.
    editor->setCurrentTab(1);
    QCOMPARE(child<QTabBar>(editor, u"tabPicker"_s)->currentIndex(), 1);
    QSignalSpy edits(editor, &HostEditor::hostEdited);
    auto *choose = child<QPushButton>(editor, u"chooseIdentityButton"_s);
    auto *identity = child<QLineEdit>(editor, u"identityFileField"_s);
    // The chooser starts in the .ssh folder under the test home.
    QCOMPARE(IdentityFileChooser::startDirectory(), m_home->path() + u"/.ssh"_s);

    // Cancel: nothing changes.
    IdentityFileChooser::setNextFileName(QString());
    QTest::mouseClick(choose, Qt::LeftButton);
    QCOMPARE(edits.size(), 0);

    // The chooser is set to return this path next, so clicking the button works without a dialog.
    const QString key = m_home->write(u".ssh/id_ed25519"_s, "key");
    IdentityFileChooser::setNextFileName(key);
    QTest::mouseClick(choose, Qt::LeftButton);
    QCOMPARE(identity->text(), key);
    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits.last().first().value<SSHHost>().identityFile, key);

    // Password: the identity row goes, the password row comes; both values are kept.
    auto *passwordField = child<QLineEdit>(editor, u"passwordField"_s);
    QVERIFY(!passwordField->isVisible());
    // Switching to password shows the password row in place of the identity row; the identity file
    // is kept.
    QTest::mouseClick(child<QPushButton>(editor, u"authPasswordButton"_s), Qt::LeftButton);
    QVERIFY(passwordField->isVisible());
    QVERIFY(!identity->isVisible());
    QCOMPARE(editor->host().authMethod, AuthMethod::Password);
    QCOMPARE(editor->host().identityFile, key);

    QSignalSpy passwords(editor, &HostEditor::passwordEdited);
    // The typed password has a space and a quote, and comes back from both the signal and
    // password() unchanged.
    QTest::keyClicks(passwordField, u"s3 cr\"et"_s);
    QCOMPARE(passwords.last().first().toString(), u"s3 cr\"et"_s);
    QCOMPARE(editor->password(), u"s3 cr\"et"_s);
    QVERIFY(editor->passwordTyped());
    // The two edits are the identity file and the switch to password.
    QCOMPARE(edits.size(), 2); // the password is not part of the host

    QTest::mouseClick(child<QPushButton>(editor, u"authKeyButton"_s), Qt::LeftButton);
    QVERIFY(identity->isVisible());
    QCOMPARE(editor->host().authMethod, AuthMethod::Key);
    // Going back to key login keeps the typed password.
    QCOMPARE(editor->password(), u"s3 cr\"et"_s);
}

void TestHostEditor::numberFieldsNeverReportHalfTypedValues()
{
    SSHHost edited = host(u"Numbers"_s);
    HostEditor *editor = showEditor(edited);
    QSignalSpy edits(editor, &HostEditor::hostEdited);
    auto *port = child<QLineEdit>(editor, u"portField"_s);

    // Emptied: nothing is reported, the host keeps 22.
    port->setFocus();
    port->selectAll();
    // With the field emptied, nothing is emitted and the host keeps port 22.
    QTest::keyClick(port, Qt::Key_Backspace);
    QCOMPARE(port->text(), QString());
    QCOMPARE(edits.size(), 0);
    QCOMPARE(editor->host().port, 22);
    // Letters and a sixth digit are refused; each accepted digit is one faithful value.
    QTest::keyClicks(port, u"2x2"_s);
    QCOMPARE(port->text(), u"22"_s);
    QTest::keyClicks(port, u"22"_s);
    QCOMPARE(port->text(), u"2222"_s);
    // Only the first 9 is taken; a sixth digit is refused.
    QTest::keyClicks(port, u"99"_s);
    QCOMPARE(port->text(), u"22229"_s);
    QList<qint64> reported;
    for (const QList<QVariant> &edit : edits)
        reported.append(edit.first().value<SSHHost>().port);
    QCOMPARE(reported, QList<qint64>({2, 22, 222, 2222, 22229}));

    // Left empty, the field shows the value again when it loses focus.
    port->selectAll();
    QTest::keyClick(port, Qt::Key_Backspace);
    // Moving focus away from the empty field shows the last valid value again.
    child<QLineEdit>(editor, u"usernameField"_s)->setFocus();
    QCOMPARE(port->text(), u"22229"_s);
    QCOMPARE(editor->host().port, 22229);

    // Up and Down step the value; a 64-bit interval survives unchanged.
    port->setFocus();
    // Down lowers the value by one, from 22229 to 22228.
    QTest::keyClick(port, Qt::Key_Down);
    QCOMPARE(editor->host().port, 22228);

    // Tab index 2 holds the server alive interval field.
    editor->setCurrentTab(2);
    auto *interval = child<QLineEdit>(editor, u"serverAliveIntervalField"_s);
    retype(interval, u"0"_s);
    QCOMPARE(editor->host().serverAliveInterval, 0);
    // 2147483647 is accepted and stored exactly.
    retype(interval, u"2147483647"_s);
    QCOMPARE(editor->host().serverAliveInterval, 2147483647);
    // Appending 9 would give 21474836479; it is refused and the text stays.
    QTest::keyClicks(interval, u"9"_s);
    QCOMPARE(interval->text(), u"2147483647"_s);
}

void TestHostEditor::programmaticChangesEmitNothingAndPasswordState()
{
    SSHHost first = host(u"First"_s, {rule(ForwardingType::Dynamic, 1080)});
    HostEditor *editor = showEditor(first);
    QSignalSpy edits(editor, &HostEditor::hostEdited);
    QSignalSpy passwords(editor, &HostEditor::passwordEdited);
    editor->setCurrentTab(2);

    // The same host again keeps the selected rule; another host starts without one and in the
    // same tab.
    ForwardingTable *table = editor->generalTab()->forwardingTable();
    // The rule is selected from code rather than by a click.
    table->setSelectedID(first.forwardingRules.first().id);
    first.tags = u"eu prod"_s;
    // Calling setHost with the same host, new tags and the same rule ids keeps the selected rule.
    editor->setHost(first);
    QCOMPARE(table->selectedID(), first.forwardingRules.first().id);
    QCOMPARE(child<QLineEdit>(editor, u"tagsField"_s)->text(), u"eu prod"_s);
    SSHHost second = host(u"Second"_s, {rule(ForwardingType::Dynamic, 1081)});
    second.customOptions = u"Ciphers=aes256-gcm@openssh.com"_s;
    // A different host clears the selection but keeps the current tab, 2.
    editor->setHost(second);
    QCOMPARE(editor->host(), second);
    QCOMPARE(table->selectedID(), std::nullopt);
    QCOMPARE(editor->currentTab(), 2);
    QCOMPARE(child<QLineEdit>(editor, u"nameField"_s)->text(), u"Second"_s);
    QCOMPARE(child<QPlainTextEdit>(editor, u"customOptionsEditor"_s)->toPlainText(), second.customOptions);

    // Setting the password from code does not count as typing and emits neither signal.
    editor->setPassword(u"stored"_s);
    QCOMPARE(editor->password(), u"stored"_s);
    QVERIFY(!editor->passwordTyped());
    QCOMPARE(edits.size(), 0);
    QCOMPARE(passwords.size(), 0);

    // A keyring that could not be read: empty, says why, stays "" until the user types.
    editor->setPasswordUnavailable(u"The keyring is locked."_s);
    auto *passwordField = child<QLineEdit>(editor, u"passwordField"_s);
    QCOMPARE(passwordField->text(), QString());
    QCOMPARE(passwordField->placeholderText(), u"The keyring is locked."_s);
    QCOMPARE(editor->password(), QString());
    QVERIFY(!editor->passwordTyped());
    editor->setCurrentTab(1);
    // The password field is only shown once password login is chosen, so the tab and the auth
    // button are needed before typing.
    QTest::mouseClick(child<QPushButton>(editor, u"authPasswordButton"_s), Qt::LeftButton);
    QTest::keyClicks(passwordField, u"new"_s);
    QCOMPARE(editor->password(), u"new"_s);
    QVERIFY(editor->passwordTyped());
    // Setting the typed value from code clears the typed flag and restores the plain "Password"
    // placeholder.
    editor->setPassword(u"new"_s);
    QVERIFY(!editor->passwordTyped());
    QCOMPARE(passwordField->placeholderText(), u"Password"_s);

    // Typing the name reaches the host and the signal, one value per keystroke.
    edits.clear();
    auto *name = child<QLineEdit>(editor, u"nameField"_s);
    name->setFocus();
    // Moves the cursor to the end without selecting, so the typed text is appended.
    name->end(false);
    QTest::keyClicks(name, u" EU"_s);
    // The three keystrokes, space, E and U, give three edits.
    QCOMPARE(edits.size(), 3);
    QCOMPARE(edits.last().first().value<SSHHost>().name, u"Second EU"_s);
}

// Not a check: with FERROBAY_EDITOR_PICTURES=<folder> set, renders the tabs and the sheet in a
// light and a dark palette to PNG files there, for a person to look at.
void TestHostEditor::pictures()
{
    const QString folder = qEnvironmentVariable("FERROBAY_EDITOR_PICTURES");
    if (folder.isEmpty())
        QSKIP("FERROBAY_EDITOR_PICTURES is not set");

    SSHHost other = host(u"Database"_s, {rule(ForwardingType::Local, 5432)});
    ForwardingRule socks = rule(ForwardingType::Dynamic, 1080);
    socks.bindAddress = u"localhost"_s;
    socks.pacPatterns = u"*.corp.example.com\nintranet\n10.0.*"_s;
    ForwardingRule web = rule(ForwardingType::Local, 8080);
    web.bindAddress = u"127.0.0.1"_s;
    web.targetAddress = u"web.internal"_s;
    web.targetPort = 80;
    ForwardingRule back = rule(ForwardingType::Remote, 9000);
    back.targetAddress = u"localhost"_s;
    back.targetPort = 3000;
    // Rules chosen so the pictures show Local, Dynamic and Remote rows, a conflict with Database
    // on 5432, and a rule without PAC patterns.
    SSHHost edited = host(u"Production EU"_s, {web, socks, back, rule(ForwardingType::Local, 5432),
                                               rule(ForwardingType::Dynamic, 8080, true)});
    edited.tags = u"prod eu"_s;
    edited.username = u"deploy"_s;
    edited.customOptions = u"Ciphers=aes256-gcm@openssh.com"_s;
    m_manager->setHosts({other, edited});

    // The application's own palette, used for the light pictures and restored at the end.
    const QPalette light = QApplication::palette();
    QPalette dark;
    // Only these roles are set; any other role keeps the QPalette default.
    dark.setColor(QPalette::Window, QColor(40, 40, 43));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(28, 28, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(55, 55, 58));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
    dark.setColor(QPalette::Mid, QColor(80, 80, 84));

    // Each pass sets the palette before showEditor, so the editor is built under it.
    for (const auto &[scheme, palette] : {std::pair{u"light"_s, light}, std::pair{u"dark"_s, dark}}) {
        QApplication::setPalette(palette);
        HostEditor *editor = showEditor(edited);
        editor->resize(680, 760);
        // Selecting the Dynamic rule makes the PAC pattern editor appear in the pictures.
        editor->generalTab()->forwardingTable()->setSelectedID(socks.id);
        // The waits give layout and painting time to settle before each grab.
        QTest::qWait(50);
        for (int tab = 0; tab < 3; ++tab) {
            editor->setCurrentTab(tab);
            QTest::qWait(20);
            // Files are named by scheme and tab index, e.g. editor-dark-tab1.png.
            QVERIFY(editor->grab().save(u"%1/editor-%2-tab%3.png"_s.arg(folder, scheme).arg(tab)));
        }
        // The detail pane of a small main window.
        editor->setCurrentTab(0);
        editor->resize(520, 760);
        QTest::qWait(20);
        QVERIFY(editor->grab().save(u"%1/editor-%2-narrow.png"_s.arg(folder, scheme)));
        editor->resize(680, 760);
        // Turns alias mode on for the alias picture; it stays on for the password picture.
        child<QCheckBox>(editor, u"aliasToggle"_s)->click();
        editor->setCurrentTab(0);
        QTest::qWait(20);
        QVERIFY(editor->grab().save(u"%1/editor-%2-alias.png"_s.arg(folder, scheme)));
        editor->setPasswordUnavailable(u"The password could not be read from the system keyring."_s);
        child<QPushButton>(editor, u"authPasswordButton"_s)->click();
        editor->setCurrentTab(1);
        QTest::qWait(20);
        QVERIFY(editor->grab().save(u"%1/editor-%2-password.png"_s.arg(folder, scheme)));

        // The sheet is built over the same manager and is destroyed at the end of each pass.
        NewHostSheet sheet(*m_manager);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(sheet.grab().save(u"%1/sheet-%2.png"_s.arg(folder, scheme)));
        // Frees the editor before the next pass builds one under the other palette.
        m_editor.reset();
    }
    // The application palette is put back so the dark palette does not leak into later tests.
    QApplication::setPalette(light);
}

// A full QApplication main, since these tests show widgets.
QTEST_MAIN(TestHostEditor)
#include "tst_hosteditor.moc"
