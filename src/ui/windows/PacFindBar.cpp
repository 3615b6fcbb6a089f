/*
 * A find bar that drives searches in one QPlainTextEdit. Typing in the field searches from the
 * start of the current selection, Return and the arrow buttons step to the next or previous match,
 * and Escape or Done hide the bar and give focus back to the editor. Every search goes through
 * search(). It clears the status label first and writes "Not found" only when nothing matches even
 * after wrapping, so findNext() reads success from an empty label. Keys the line edit would
 * otherwise take are caught by an event filter installed on the field.
 */
#include "ui/windows/PacFindBar.h"

#include "ui/shell/SymbolIcon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolButton>

using namespace Qt::StringLiterals;

PacFindBar::PacFindBar(QPlainTextEdit *editor, QWidget *parent)
    : QWidget(parent), m_editor(editor), m_field(new QLineEdit(this)), m_status(new QLabel(this))
{
    setObjectName(u"findBar"_s);
    m_field->setObjectName(u"findField"_s);
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    // The filter sees key presses before the line edit does, so Escape and Shift+Return can be
    // taken here instead of reaching the field.
    m_field->installEventFilter(this);
    m_status->setObjectName(u"findStatus"_s);
    m_status->setForegroundRole(QPalette::PlaceholderText);

    auto *previous = new QToolButton(this);
    previous->setObjectName(u"findPrevious"_s);
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(tr("Previous (Shift+Return)"));
    previous->setAccessibleName(tr("Previous match"));
    auto *next = new QToolButton(this);
    next->setObjectName(u"findNext"_s);
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(tr("Next (Return)"));
    next->setAccessibleName(tr("Next match"));
    auto *done = new QToolButton(this);
    done->setObjectName(u"findDone"_s);
    done->setText(tr("Done"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    auto *label = new QLabel(tr("Find:"), this);
    label->setBuddy(m_field);
    row->addWidget(label);
    row->addWidget(m_field, 1);
    row->addWidget(m_status);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(done);

    // textEdited fires only for user edits, not for the setText() in open(). Searching from the
    // selection start lets a growing needle keep its match: with "ab" selected at 10, typing "c"
    // finds "abc" at 10 instead of skipping to a later one.
    connect(m_field, &QLineEdit::textEdited, this, [this] { search(false, true); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { findNext(false); });
    connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(done, &QToolButton::clicked, this, &PacFindBar::close);
    // Starts hidden; open() shows it.
    hide();
}

void PacFindBar::open()
{
    const QString selected = m_editor->textCursor().selectedText();
    // A selection over several lines comes back from selectedText() with U+2029 separators; such
    // text is not copied into the field.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_field->setText(selected);
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void PacFindBar::close()
{
    hide();
    m_status->clear();
    m_editor->setFocus(Qt::OtherFocusReason);
}

bool PacFindBar::findNext(bool backward)
{
    search(backward, false);
    // search() leaves the status empty only when it found a match or had no needle, so the second
    // test tells those two apart.
    return m_status->text().isEmpty() && !m_field->text().isEmpty();
}

void PacFindBar::search(bool backward, bool fromSelectionStart)
{
    const QString needle = m_field->text();
    m_status->clear();
    if (needle.isEmpty())
        return;
    QTextDocument *document = m_editor->document();
    QTextCursor from = m_editor->textCursor();
    if (fromSelectionStart)
        from.setPosition(from.selectionStart());
    // Default flags search forward. No case flag is set, so matching ignores case.
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found = document->find(needle, from, flags);
    // Nothing between the cursor and the document's end (or start, going backward): one more try
    // from the far end covers the part behind the cursor.
    if (found.isNull()) {
        QTextCursor wrap(document);
        wrap.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        found = document->find(needle, wrap, flags);
    }
    if (found.isNull()) {
        m_status->setText(tr("Not found"));
        return;
    }
    m_editor->setTextCursor(found);
    m_editor->ensureCursorVisible();
}

bool PacFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Escape closes the bar and is consumed, so the line edit never sees it.
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        // Shift+Return or Shift+Enter steps backward and is consumed, so the line edit never sees
        // the key.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ShiftModifier)) {
            findNext(true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
