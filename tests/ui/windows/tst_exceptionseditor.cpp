// The exceptions editor (quick add, Save, the live count) and the quick-add window.
#include "WindowFixture.h"

#include "ui/windows/ExceptionsEditorView.h"
#include "ui/windows/PacTextEditor.h"
#include "ui/windows/QuickExceptionView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

class TestExceptionsEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensWithTheStoredList();
    void quickAdd();
    void quickAddOfNothingLeavesTheField();
    void saveNormalises();
    void count_data();
    void count();
    void quickWindowAdds_data();
    void quickWindowAdds();
    void quickWindowIgnoresBlanks();
    void quickWindowOpensTheFullList();
};

void TestExceptionsEditor::opensWithTheStoredList()
{
    // The exceptions are stored as one newline-separated string.
    WindowFixture fixture({}, u"a.example\nb.example"_s);
    ExceptionsEditorView view(*fixture.manager);
    view.show();
    QCOMPARE(view.editor()->text(), u"a.example\nb.example"_s);
    // A freshly opened editor is clean, so Save starts disabled.
    QVERIFY(!view.isDirty());
    QVERIFY(!view.findChild<QPushButton *>(u"save"_s)->isEnabled());
    QCOMPARE(view.windowTitle(), u"Proxy Exceptions"_s);
    QCOMPARE(view.findChild<QLineEdit *>(u"quickAdd"_s)->placeholderText(),
             u"Add host to bypass proxy (e.g. *.internal.example.com)"_s);
}

void TestExceptionsEditor::quickAdd()
{
    WindowFixture fixture({}, u"a.example"_s);
    ExceptionsEditorView view(*fixture.manager);
    view.show();
    // The window is activated so that the later focus check can succeed.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto *field = view.findChild<QLineEdit *>(u"quickAdd"_s);
    auto *add = view.findChild<QPushButton *>(u"add"_s);
    // Add stays disabled while the field is empty.
    QVERIFY(!add->isEnabled());
    // A full URL is reduced to its lowercase host name: the scheme and path are dropped, and
    // "foo.example" is appended on a new line.
    QTest::keyClicks(field, u"https://Foo.Example/x"_s);
    QVERIFY(add->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(view.editor()->text(), u"a.example\nfoo.example"_s);
    QCOMPARE(field->text(), QString());
    // Focus comes back to the field after the add; QTRY_VERIFY allows that to happen on a later
    // event.
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(view.isDirty());
    QVERIFY(view.findChild<QPushButton *>(u"save"_s)->isEnabled());
    // Not stored until Save.
    QCOMPARE(fixture.manager->proxyExceptions(), u"a.example"_s);

    // Again: only the field is cleared.
    QTest::keyClicks(field, u"foo.example"_s);
    // The host is already in the list, so the click clears the field but adds no second line.
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(view.editor()->text(), u"a.example\nfoo.example"_s);
    QCOMPARE(field->text(), QString());
}

void TestExceptionsEditor::quickAddOfNothingLeavesTheField()
{
    WindowFixture fixture({}, u"a.example"_s);
    ExceptionsEditorView view(*fixture.manager);
    view.show();
    auto *field = view.findChild<QLineEdit *>(u"quickAdd"_s);
    // "/" holds no host, so Return keeps the typed text and leaves the list unchanged and clean.
    QTest::keyClicks(field, u"/"_s);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->text(), u"/"_s);
    QCOMPARE(view.editor()->text(), u"a.example"_s);
    QVERIFY(!view.isDirty());
}

void TestExceptionsEditor::saveNormalises()
{
    WindowFixture fixture;
    ExceptionsEditorView view(*fixture.manager);
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    typeText(view.editor()->textView(), u"Example.com\n\n  example.com\nhttp://10.0.0.1:8080/x"_s);
    QVERIFY(view.isDirty());
    QTest::keyClick(view.editor()->textView(), Qt::Key_S, Qt::ControlModifier);
    // The shortcut presses the button visibly, which clicks it a moment later.
    QTRY_COMPARE(view.editor()->text(), u"example.com\n10.0.0.1"_s);
    // Save both rewrites the editor text and stores the same normalised list, and afterwards the
    // view is clean.
    QCOMPARE(fixture.manager->proxyExceptions(), u"example.com\n10.0.0.1"_s);
    QVERIFY(!view.isDirty());
    QVERIFY(!view.findChild<QPushButton *>(u"save"_s)->isEnabled());
}

void TestExceptionsEditor::count_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("count");
    // The label uses singular and plural forms and counts only non-blank lines: "a", blank,
    // spaces-only, "b" and a trailing newline count as 2.
    QTest::newRow("empty") << QString() << u"0 exceptions — matching hosts connect DIRECT"_s;
    QTest::newRow("one") << u"a.example"_s << u"1 exception — matching hosts connect DIRECT"_s;
    QTest::newRow("blank lines not counted") << u"a\n\n   \nb\n"_s << u"2 exceptions — matching hosts connect DIRECT"_s;
}

void TestExceptionsEditor::count()
{
    QFETCH(QString, typed);
    QFETCH(QString, count);
    WindowFixture fixture;
    ExceptionsEditorView view(*fixture.manager);
    view.show();
    typeText(view.editor()->textView(), typed);
    QCOMPARE(view.findChild<QLabel *>(u"count"_s)->text(), count);
}

void TestExceptionsEditor::quickWindowAdds_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("storedAfter");
    // The spaces are trimmed and the value is normalised as in the editor. "A.example" matches the
    // stored "a.example" once lowercased, so the list is left as it was.
    QTest::newRow("new entry, normalised") << u"a.example"_s << u"  https://Foo.Example/x "_s << u"a.example\nfoo.example"_s;
    QTest::newRow("already stored") << u"a.example"_s << u"A.example"_s << u"a.example"_s;
}

void TestExceptionsEditor::quickWindowAdds()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, storedAfter);
    WindowFixture fixture({}, stored);
    // The view is allocated on the heap and deletes itself on close; the QPointer guard shows
    // whether that deletion happened.
    auto *view = new QuickExceptionView(*fixture.manager, {});
    view->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QuickExceptionView> guard(view);
    view->show();
    QCOMPARE(view->width(), 400);
    auto *field = view->findChild<QLineEdit *>(u"host"_s);
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    // Unlike the full editor, Return here stores the exception at once, with no Save step.
    QCOMPARE(fixture.manager->proxyExceptions(), storedAfter);
    // Closed either way, with no message.
    QTRY_VERIFY(guard.isNull());
}

void TestExceptionsEditor::quickWindowIgnoresBlanks()
{
    WindowFixture fixture;
    QuickExceptionView view(*fixture.manager, {});
    view.show();
    auto *field = view.findChild<QLineEdit *>(u"host"_s);
    QTest::keyClicks(field, u"   "_s);
    // Whitespace-only input keeps Add disabled, and Return neither stores anything nor closes the
    // window; only Escape hides it.
    QVERIFY(!view.findChild<QPushButton *>(u"add"_s)->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(view.isVisible());
    QCOMPARE(fixture.manager->proxyExceptions(), QString());
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!view.isVisible());
}

void TestExceptionsEditor::quickWindowOpensTheFullList()
{
    WindowFixture fixture;
    QStringList opened;
    // The callback records each window id the view asks to open.
    QuickExceptionView view(*fixture.manager, [&opened](const QString &id) { opened.append(id); });
    view.show();
    QTest::keyClicks(view.findChild<QLineEdit *>(u"host"_s), u"discarded.example"_s);
    QTest::mouseClick(view.findChild<QPushButton *>(u"editFullList"_s), Qt::LeftButton);
    // Opening the full list asks for the "exceptions-editor" window, hides this one and drops the
    // typed host without storing it.
    QCOMPARE(opened, QStringList{u"exceptions-editor"_s});
    QVERIFY(!view.isVisible());
    QCOMPARE(fixture.manager->proxyExceptions(), QString());
}

QTEST_MAIN(TestExceptionsEditor)
#include "tst_exceptionseditor.moc"
