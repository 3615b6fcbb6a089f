// The PAC colouring: the rules in order over the whole text, and the incremental colouring of
// an edited document matching a pass over the whole text after every edit.
#include "ui/windows/PacHighlighter.h"
#include "ui/windows/PacTextEditor.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using Kind = PacHighlighter::Kind;

namespace {

// int(kind) indexes ".KBSC", so each character of the text becomes one letter: kind 0 gives '.',
// kind 2 gives 'B'.
QString kindsText(const QList<Kind> &kinds)
{
    QString text;
    for (Kind kind : kinds)
        text += QChar(u".KBSC"_s.at(int(kind)));
    return text;
}

} // namespace

class TestPacHighlighter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullPass_data();
    void fullPass();
    void documentMatchesFullPass_data();
    void documentMatchesFullPass();
    void randomEditsMatchFullPass_data();
    void randomEditsMatchFullPass();
    void longRecolouringRunsInSlices();
    void linesRecolouredOffScreenShowWhenScrolledTo();
};

void TestPacHighlighter::fullPass_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kinds");
    // "if" is K K, the space and "(" are plain, the seven letters of "isInNet" are B, and "(h))"
    // is plain: 15 characters in all.
    QTest::newRow("keyword and built-in") << u"if (isInNet(h))"_s << u"KK..BBBBBBB...."_s;
    QTest::newRow("words inside words stay plain") << u"iffy format"_s << u"..........."_s;
    // The quotes and everything between them are S, so "return" inside the string is not marked as
    // a keyword.
    QTest::newRow("string over keyword") << u"x = \"return\";"_s << u"....SSSSSSSS."_s;
    // The backslash-escaped quote does not end the string, so all six characters from the first
    // quote to the last are S.
    QTest::newRow("escaped quote inside a string") << u"\"a\\\"b\" c"_s << u"SSSSSS.."_s;
    // The comment starts at "//" and runs to the line end, over the closing quote and " y"; only
    // the opening quote stays S.
    QTest::newRow("comment over string") << u"\"//x\" y"_s << u"SCCCCCC"_s;
    // A quote with no closing quote on the line marks nothing.
    QTest::newRow("unclosed quote is no string") << u"a \"b c"_s << u"......"_s;
    // The comment covers both lines; the line break at index 3 stays plain.
    QTest::newRow("block comment across lines") << u"/*a\nb*/c"_s << u"CCC.CCC."_s;
    QTest::newRow("unclosed block comment") << u"/* if"_s << u"...KK"_s;
    QTest::newRow("slash star slash is no comment") << u"/*/ x"_s << u"....."_s;
}

void TestPacHighlighter::fullPass()
{
    QFETCH(QString, text);
    QFETCH(QString, kinds);
    QCOMPARE(kindsText(PacHighlighter::fullPass(text)), kinds);
}

void TestPacHighlighter::documentMatchesFullPass_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("generated PAC") << u"function FindProxyForURL(url, host) {\n"
                                      "  // Office DB\n"
                                      "  if (shExpMatch(host, \"*.corp\")) return \"SOCKS5 127.0.0.1:1080\";\n"
                                      "  return \"DIRECT\";\n}"_s;
    QTest::newRow("string across lines") << u"var a = \"one\ntwo\" + 'x';\nreturn a;"_s;
    QTest::newRow("backslash before the line break") << u"var a = \"one\\\n\" b \"c\";"_s;
    QTest::newRow("quote inside a comment opens a string") << u"// it's\nif (x) { 'y' }\n"_s;
    QTest::newRow("last quote never closes") << u"\"a\" \"b\" \"c\nfunction"_s;
    QTest::newRow("escaped last quote") << u"'a' \"b\\\" c\nvar"_s;
    QTest::newRow("unclosed block comment after a closed one") << u"/* a */ if\n/* b\nelse"_s;
    QTest::newRow("slash star slash") << u"/*/ x */ y\n/*/"_s;
    QTest::newRow("empty") << QString();
}

void TestPacHighlighter::documentMatchesFullPass()
{
    QFETCH(QString, text);
    QPlainTextEdit view;
    view.setPlainText(text);
    PacHighlighter highlighter(view.document());
    highlighter.settle();
    // After settle, the colours applied to the document must equal a single pass over its whole
    // text.
    QCOMPARE(kindsText(highlighter.appliedKinds()), kindsText(PacHighlighter::fullPass(view.toPlainText())));
}

void TestPacHighlighter::randomEditsMatchFullPass_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("settleEachTime");
    QTest::newRow("settled after each edit, seed 1") << 1u << true;
    QTest::newRow("settled after each edit, seed 2") << 2u << true;
    QTest::newRow("edits while recolouring is pending, seed 3") << 3u << false;
    QTest::newRow("edits while recolouring is pending, seed 4") << 4u << false;
}

void TestPacHighlighter::randomEditsMatchFullPass()
{
    QFETCH(quint32, seed);
    QFETCH(bool, settleEachTime);
    QRandomGenerator random(seed);
    QPlainTextEdit view;
    QString start;
    // 40 lines, each holding strings and a line comment, so a single edit can change the colour of
    // many later lines.
    for (int i = 0; i < 40; ++i)
        start += u"if (shExpMatch(host, \"*.h%1\")) return \"SOCKS5 127.0.0.1:1080\"; // x\n"_s.arg(i);
    view.setPlainText(start);
    // A zero slice stops after every line, so edits land while a recolouring is half done.
    PacHighlighter highlighter(view.document(), std::chrono::milliseconds(0));
    highlighter.settle();
    const QStringList pieces{u"\""_s, u"'"_s, u"\\"_s, u"/"_s, u"*"_s, u"/*"_s, u"*/"_s, u"//"_s,
                             u"\n"_s, u"if"_s, u" "_s, u"return"_s, u"a"_s, u"\\\""_s};
    for (int step = 0; step < 400; ++step) {
        QTextCursor cursor(view.document());
        // characterCount includes the final paragraph separator, so one less gives the text
        // length.
        const int length = view.document()->characterCount() - 1;
        // bounded(length + 1) returns 0 to length inclusive, so edits can also happen at the very
        // end.
        const int at = int(random.bounded(length + 1));
        cursor.setPosition(at);
        // About one step in three deletes 1 to 5 characters (the upper bound of bounded is
        // exclusive), clipped at the end of the text; the other steps insert one of the pieces.
        if (random.bounded(3) == 0 && length > 0) {
            cursor.setPosition(std::min(length, at + int(random.bounded(1, 6))), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.insertText(pieces.at(random.bounded(pieces.size())));
        }
        // In the unsettled rows, three steps in four only process events and skip the check, so
        // edits pile up on a recolouring that is not finished.
        if (!settleEachTime && random.bounded(4) != 0) {
            QCoreApplication::processEvents();
            continue;
        }
        highlighter.settle();
        const QString expected = kindsText(PacHighlighter::fullPass(view.toPlainText()));
        const QString actual = kindsText(highlighter.appliedKinds());
        if (actual != expected) {
            // On a mismatch, the first differing index is found, and 60 characters of text, actual
            // and expected around it are printed before the failing compare.
            qsizetype at = 0;
            while (at < actual.size() && actual.at(at) == expected.at(at))
                ++at;
            const QString text = view.toPlainText();
            const qsizetype from = std::max<qsizetype>(0, at - 30);
            qDebug().noquote() << "step" << step << "first difference at" << at << "\n"
                               << text.mid(from, 60) << "\n" << actual.mid(from, 60) << "\n"
                               << expected.mid(from, 60);
            QCOMPARE(actual, expected);
        }
    }
}

void TestPacHighlighter::longRecolouringRunsInSlices()
{
    QPlainTextEdit view;
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += u"  if (shExpMatch(host, \"h%1\")) return \"SOCKS5 127.0.0.1:1080\";\n"_s.arg(i);
    view.setPlainText(text);
    PacHighlighter highlighter(view.document(), std::chrono::milliseconds(1));
    highlighter.settle();
    // One quote at the top flips every later string: the work goes on after the edit returns.
    QSignalSpy settled(&highlighter, &PacHighlighter::settled);
    QTextCursor cursor(view.document());
    cursor.setPosition(2);
    cursor.insertText(u"\""_s);
    // Right after the edit the highlighter is not settled, which shows the work was not done
    // inside the edit.
    QVERIFY(!highlighter.isSettled());
    // The test waits up to 10 seconds for the settled signal.
    QVERIFY(settled.wait(10000));
    QCOMPARE(kindsText(highlighter.appliedKinds()), kindsText(PacHighlighter::fullPass(view.toPlainText())));
}

void TestPacHighlighter::linesRecolouredOffScreenShowWhenScrolledTo()
{
    PacTextEditor editor(true);
    QString text;
    // 3000 lines in a 600×400 editor leave the end of the text off screen while the recolouring
    // runs.
    for (int i = 0; i < 3000; ++i)
        text += u"  if (shExpMatch(host, \"h%1\")) return \"SOCKS5 127.0.0.1:1080\";\n"_s.arg(i);
    editor.setText(text);
    editor.resize(600, 400);
    editor.show();
    editor.highlighter()->settle();
    QTextCursor cursor(editor.textView()->document());
    cursor.setPosition(2);
    cursor.insertText(u"\""_s);
    QSignalSpy settled(editor.highlighter(), &PacHighlighter::settled);
    QVERIFY(settled.wait(10000));
    // The view scrolls to the end, and grab() paints the widget, so the bottom lines are laid out.
    editor.textView()->moveCursor(QTextCursor::End);
    editor.textView()->ensureCursorVisible();
    const QImage picture = editor.grab().toImage();
    QVERIFY(!picture.isNull());
    // The text ends with a line feed, so the last block is empty; previous() gives the last line
    // of text.
    const QTextBlock last = editor.textView()->document()->lastBlock().previous();
    QVERIFY(last.layout()->lineCount() > 0);
    QCOMPARE(kindsText(editor.highlighter()->appliedKinds()),
             kindsText(PacHighlighter::fullPass(editor.textView()->toPlainText())));
    // The flipped strings are drawn in the string colour: the line's first quote now closes one.
    bool stringColour = false;
    // Looks for any format range on the line whose foreground is the string colour.
    for (const QTextLayout::FormatRange &range : last.layout()->formats())
        stringColour = stringColour || range.format.foreground().color() == PacHighlighter::colour(Kind::String, false);
    QVERIFY(stringColour);
}

QTEST_MAIN(TestPacHighlighter)
#include "tst_pachighlighter.moc"
