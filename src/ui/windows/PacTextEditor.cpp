/*
 * Puts a QPlainTextEdit in a column under its find bar and, when asked, attaches a PacHighlighter
 * to the document. The highlighter is given the visible block range and a light or dark colour set
 * taken from the palette. Replacing the text through setText keeps the selection and scroll
 * position and is kept out of edited(), which otherwise follows every textChanged.
 */
#include "ui/windows/PacTextEditor.h"

#include "ui/windows/PacFindBar.h"
#include "ui/windows/PacHighlighter.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

PacTextEditor::PacTextEditor(bool highlight, QWidget *parent)
    : QWidget(parent), m_view(new QPlainTextEdit(this)), m_findBar(new PacFindBar(m_view, this))
{
    m_view->setObjectName(u"textView"_s);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setUndoRedoEnabled(true);
    // Tab inserts a tab in code; Ctrl+Tab still leaves the editor.
    m_view->setTabStopDistance(4 * m_view->fontMetrics().horizontalAdvance(u' '));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->document()->setDocumentMargin(8);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_findBar);
    column->addWidget(m_view, 1);

    if (highlight) {
        m_highlighter = new PacHighlighter(m_view->document());
        // Reads the blocks at the viewport's top and bottom edges. When the bottom lies past the
        // text's end the block may be invalid, and the top block then stands for both.
        m_highlighter->setVisibleBlocks([this] {
            const QTextBlock top = m_view->cursorForPosition(QPoint(0, 0)).block();
            const QTextBlock bottom = m_view->cursorForPosition(QPoint(0, m_view->viewport()->height() - 1)).block();
            return std::pair<int, int>(top.blockNumber(), bottom.isValid() ? bottom.blockNumber() : top.blockNumber());
        });
        // Picks the colour set for the palette at construction; changeEvent handles later palette
        // changes.
        followPalette();
    }
    connect(m_view, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_replacing)
            Q_EMIT edited();
    });
}

QString PacTextEditor::text() const
{
    return m_view->toPlainText();
}

void PacTextEditor::setText(const QString &text)
{
    // Same text: nothing is replaced, so the undo history and cursor stay untouched.
    if (text == m_view->toPlainText())
        return;
    const QTextCursor old = m_view->textCursor();
    const int anchor = old.anchor();
    const int position = old.position();
    // setPlainText clears the undo history and resets the cursor and scrolling, so these are read
    // first.
    const int scroll = m_view->verticalScrollBar()->value();
    m_replacing = true;
    m_view->setPlainText(text);
    m_replacing = false;
    // The last valid cursor position. An old anchor of 120 with a new 50-character text:
    // characterCount is 51, end is 50, and the anchor becomes 50.
    const int end = m_view->document()->characterCount() - 1;
    QTextCursor cursor(m_view->document());
    cursor.setPosition(std::clamp(anchor, 0, end));
    cursor.setPosition(std::clamp(position, 0, end), QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
    // Scrolling is restored after setTextCursor, which may scroll to show the cursor.
    m_view->verticalScrollBar()->setValue(scroll);
}

void PacTextEditor::showFindBar()
{
    m_findBar->open();
}

void PacTextEditor::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        followPalette();
    QWidget::changeEvent(event);
}

void PacTextEditor::followPalette()
{
    if (m_highlighter)
        m_highlighter->setDark(palette().color(QPalette::Base).lightness() < 128);
}
