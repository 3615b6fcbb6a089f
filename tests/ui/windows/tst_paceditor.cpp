// The PAC editor window: loading what the server publishes, typing, undo, plain paste, Apply
// (custom mode and the exception list read back from the text), Regenerate, and Ctrl+F.
#include "WindowFixture.h"

#include "pac/PacGenerator.h"
#include "pac/PacServer.h"
#include "ui/windows/PacEditorView.h"
#include "ui/windows/PacFindBar.h"
#include "ui/windows/PacTextEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

using namespace Qt::StringLiterals;

namespace {

// The text the generator makes from the manager's current hosts and parsed exceptions, used to
// compare with the editor after Regenerate.
QString generated(const TunnelManager &manager)
{
    return PacGenerator::generate(manager.hosts(), TunnelManager::parseExceptions(manager.proxyExceptions()));
}

void typeAtEnd(PacEditorView &view, const QString &text)
{
    QPlainTextEdit *edit = view.editor()->textView();
    // The cursor moves to the end first, so typed text is appended instead of landing at the
    // start.
    edit->moveCursor(QTextCursor::End);
    typeText(edit, text);
}

} // namespace

class TestPacEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensWithTheServedTextAndMode();
    void typingEnablesApplyAndUndoReverts();
    void applyingTheGeneratedTextIsAutomatic();
    void applyReadsExceptionsBack_data();
    void applyReadsExceptionsBack();
    void customEditStaysUntilRegenerate();
    void pasteArrivesAsPlainText();
    void findFromAnywhereInTheWindow();
};

void TestPacEditor::opensWithTheServedTextAndMode()
{
    WindowFixture fixture;
    PacServer *server = fixture.manager->pacServer();
    // Content and custom mode are set on the server before the view exists; the view is expected
    // to show both at once, clean, with Apply disabled.
    server->setContent(u"function FindProxyForURL(url, host) { return \"PROXY x:1\"; }"_s);
    server->setCustom(true);
    PacEditorView view(*fixture.manager);
    QCOMPARE(view.editor()->text(), server->content());
    QVERIFY(view.isCustom());
    QCOMPARE(view.findChild<QLabel *>(u"modeText"_s)->text(), u"Custom (manual edits)"_s);
    QVERIFY(!view.isDirty());
    QVERIFY(!view.findChild<QPushButton *>(u"apply"_s)->isEnabled());
    QCOMPARE(view.windowTitle(), u"PAC Editor"_s);
    QCOMPARE(view.findChild<QLabel *>(u"pacUrl"_s)->text(), server->url());
}

void TestPacEditor::typingEnablesApplyAndUndoReverts()
{
    // One host with a SOCKS rule on port 1080 for *.corp gives the generated PAC real rule lines.
    WindowFixture fixture({testHost(u"Office"_s, {socksRule(1080, u"*.corp"_s)})});
    PacEditorView view(*fixture.manager);
    view.show();
    const QString before = view.editor()->text();
    QVERIFY(!view.isCustom());
    QCOMPARE(view.findChild<QLabel *>(u"modeText"_s)->text(), u"Auto-generated from hosts"_s);
    typeAtEnd(view, u"x"_s);
    QVERIFY(view.isDirty());
    QVERIFY(view.findChild<QPushButton *>(u"apply"_s)->isEnabled());
    // Ctrl+Z undoes the typed "x" and restores the text the editor opened with.
    QTest::keyClick(view.editor()->textView(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(view.editor()->text(), before);
}

void TestPacEditor::applyingTheGeneratedTextIsAutomatic()
{
    WindowFixture fixture({testHost(u"Office"_s, {socksRule(1080, u"*.corp"_s)})});
    PacEditorView view(*fixture.manager);
    view.show();
    // Blank lines around the text do not make it custom.
    typeAtEnd(view, u"\n\n"_s);
    // The applied text differs only by trailing blank lines, so both the view and the server stay
    // in automatic mode and the view is clean again.
    view.apply();
    QVERIFY(!view.isCustom());
    QVERIFY(!fixture.manager->pacServer()->isCustom());
    QVERIFY(!view.isDirty());
}

void TestPacEditor::applyReadsExceptionsBack_data()
{
    QTest::addColumn<QString>("exceptions");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("exceptionsAfter");
    QTest::addColumn<bool>("custom");
    // Deleting the DIRECT line for a.example removes that exception and leaves the text automatic.
    QTest::newRow("deleting an exception line")
        << u"a.example\nb.example"_s
        << u"    if (shExpMatch(host, \"a.example\")) return \"DIRECT\"; // exception\n"_s << QString() << u"b.example"_s
        << false;
    // QString::replace changes every occurrence of the prefix, including the SOCKS rule line, so
    // no DIRECT line is left: the list becomes empty and the text is custom.
    QTest::newRow("commenting out every DIRECT line")
        << u"a.example\nb.example"_s << u"    if (shExpMatch"_s << u"    // if (shExpMatch"_s << QString() << true;
    // Changing the proxy address is no exception edit: the list stays the same and the text
    // becomes custom.
    QTest::newRow("any other edit stays custom")
        << u"a.example"_s << u"SOCKS5 127.0.0.1:1080"_s << u"PROXY 10.0.0.1:3128"_s << u"a.example"_s << true;
}

void TestPacEditor::applyReadsExceptionsBack()
{
    QFETCH(QString, exceptions);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, exceptionsAfter);
    QFETCH(bool, custom);
    WindowFixture fixture({testHost(u"Office"_s, {socksRule(1080, u"*.corp"_s)})}, exceptions);
    PacEditorView view(*fixture.manager);
    view.show();
    QString text = view.editor()->text();
    QVERIFY2(text.contains(from), qPrintable(text));
    // Every occurrence of from is replaced, not only the first.
    text.replace(from, to);
    // Replace the text as a user edit would (select all, type over it).
    QPlainTextEdit *edit = view.editor()->textView();
    edit->selectAll();
    edit->insertPlainText(text);
    QVERIFY(view.isDirty());
    view.apply();
    QCOMPARE(fixture.manager->proxyExceptions(), exceptionsAfter);
    QCOMPARE(view.isCustom(), custom);
    QCOMPARE(fixture.manager->pacServer()->isCustom(), custom);
    // In every row the server publishes exactly the applied text.
    QCOMPARE(fixture.manager->pacServer()->content(), text);
}

void TestPacEditor::customEditStaysUntilRegenerate()
{
    WindowFixture fixture({testHost(u"Office"_s, {socksRule(1080, u"*.corp"_s)})});
    PacEditorView view(*fixture.manager);
    view.show();
    // A trailing hand-written comment makes the applied text custom.
    typeAtEnd(view, u"\n// mine"_s);
    view.apply();
    QVERIFY(view.isCustom());
    const QString served = fixture.manager->pacServer()->content();
    QVERIFY(served.endsWith(u"// mine"_s));
    // A new host does not regenerate over the hand edit.
    QList<SSHHost> hosts = fixture.manager->hosts();
    hosts.append(testHost(u"Lab"_s, {socksRule(1081, u"*.lab"_s)}));
    // The host list changes and is saved, but the server keeps serving the custom text.
    fixture.manager->setHosts(hosts);
    fixture.manager->save();
    QCOMPARE(fixture.manager->pacServer()->content(), served);

    // Regenerate replaces the text with fresh generator output, now including the new *.lab host,
    // publishes it and returns to automatic mode.
    QTest::mouseClick(view.findChild<QPushButton *>(u"regenerate"_s), Qt::LeftButton);
    QCOMPARE(view.editor()->text(), generated(*fixture.manager));
    QVERIFY(view.editor()->text().contains(u"*.lab"_s));
    QCOMPARE(fixture.manager->pacServer()->content(), view.editor()->text());
    QVERIFY(!fixture.manager->pacServer()->isCustom());
    QVERIFY(!view.isCustom());
    // Replacing the text is not an edit.
    QVERIFY(!view.isDirty());
    QVERIFY(!view.findChild<QPushButton *>(u"apply"_s)->isEnabled());
}

void TestPacEditor::pasteArrivesAsPlainText()
{
    WindowFixture fixture;
    PacEditorView view(*fixture.manager);
    view.show();
    // The clipboard holds both HTML with bold and a plain version; the paste must insert only the
    // plain text.
    auto *mime = new QMimeData;
    mime->setHtml(u"<b style=\"font-family: serif\">bold</b>"_s);
    mime->setText(u"bold"_s);
    // QClipboard takes ownership of the mime data, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    QPlainTextEdit *edit = view.editor()->textView();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(view.editor()->text().endsWith(u"bold"_s));
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // The pasted characters carry normal weight, and the editor font stays fixed-pitch.
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Normal));
    QVERIFY(QFontInfo(edit->font()).fixedPitch());
    QVERIFY(view.isDirty());
}

void TestPacEditor::findFromAnywhereInTheWindow()
{
    WindowFixture fixture({testHost(u"Office"_s, {socksRule(1080, u"*.corp"_s)})});
    PacEditorView view(*fixture.manager);
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto *regenerate = view.findChild<QPushButton *>(u"regenerate"_s);
    // Focus is put on a button, so Ctrl+F is shown to work when the text area does not have focus.
    regenerate->setFocus();
    QTest::keyClick(regenerate, Qt::Key_F, Qt::ControlModifier);
    auto *bar = view.findChild<PacFindBar *>(u"findBar"_s);
    QVERIFY(bar->isVisible());
    QTRY_VERIFY(bar->field()->hasFocus());
    QTest::keyClicks(bar->field(), u"corp"_s);
    // Typing in the find field selects the first match in the editor, here the "corp" of "*.corp".
    QCOMPARE(view.editor()->textView()->textCursor().selectedText(), u"corp"_s);
    // Escape hides the find bar again.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
}

QTEST_MAIN(TestPacEditor)
#include "tst_paceditor.moc"
