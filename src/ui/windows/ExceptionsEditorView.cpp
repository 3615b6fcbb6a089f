/*
 * A window for editing the proxy exception list as plain text, with a quick-add field, a live
 * entry count and Save. Text goes through TunnelManager's static helpers:
 * normalizeExceptionPattern for the quick-add field, parseExceptions for counting and duplicate
 * checks, normalizeExceptions when saving. m_dirty, mirrored by Save's enabled state, is set by
 * any edit or quick add and cleared by loading or saving. Only save writes the list to the
 * manager.
 */
#include "ui/windows/ExceptionsEditorView.h"

#include "manager/TunnelManager.h"
#include "ui/shell/SymbolIcon.h"
#include "ui/windows/PacTextEditor.h"
#include "ui/windows/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Strips only spaces and tabs from both ends, whereas QString::trimmed also drops newlines and
// other whitespace. For example, " \tfoo.corp " gives "foo.corp".
QString trimmedOfBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text.at(from) == u' ' || text.at(from) == u'\t'))
        ++from;
    while (to > from && (text.at(to - 1) == u' ' || text.at(to - 1) == u'\t'))
        --to;
    return text.mid(from, to - from);
}

} // namespace

// Lays out the quick-add row, a divider, the editor, a caption and the footer, wires them up, then
// loads the manager's saved list.
ExceptionsEditorView::ExceptionsEditorView(TunnelManager &manager, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_quickAdd(new QLineEdit(this)), m_add(new QPushButton(tr("Add"), this)),
      m_editor(new PacTextEditor(false, this)), m_count(SettingsForm::caption(QString(), this)),
      m_save(new QPushButton(tr("Save"), this))
{
    setWindowTitle(tr("Proxy Exceptions"));
    setObjectName(u"exceptions-editor"_s);
    setMinimumSize(600, 460);

    auto *quickRow = new QHBoxLayout;
    quickRow->setContentsMargins(12, 10, 12, 10);
    auto *plus = new QLabel(this);
    plus->setPixmap(SymbolIcon::icon(u"plus.circle.fill"_s).pixmap(16, 16));
    quickRow->addWidget(plus);
    m_quickAdd->setObjectName(u"quickAdd"_s);
    m_quickAdd->setPlaceholderText(tr("Add host to bypass proxy (e.g. *.internal.example.com)"));
    m_quickAdd->setAccessibleName(tr("Host to add"));
    quickRow->addWidget(m_quickAdd, 1);
    m_add->setObjectName(u"add"_s);
    quickRow->addWidget(m_add);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    m_editor->setObjectName(u"exceptionsText"_s);
    auto *caption = SettingsForm::caption(
        tr("One host pattern per line. Wildcards allowed (e.g. 10.0.*, *.corp). Saved exceptions are added to the PAC "
           "ahead of all proxy rules."),
        this);
    caption->setContentsMargins(12, 6, 12, 0);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 6, 12, 10);
    m_count->setObjectName(u"count"_s);
    m_count->setWordWrap(false);
    footer->addWidget(m_count, 1);
    auto *find = new QToolButton(this);
    find->setObjectName(u"find"_s);
    find->setIcon(SymbolIcon::icon(u"magnifyingglass"_s));
    find->setAutoRaise(true);
    find->setToolTip(tr("Find (Ctrl+F)"));
    find->setAccessibleName(tr("Find"));
    footer->addWidget(find);
    m_save->setObjectName(u"save"_s);
    m_save->setDefault(true);
    m_save->setShortcut(QKeySequence::Save);
    m_save->setToolTip(tr("Save (Ctrl+S)"));
    footer->addWidget(m_save);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(quickRow);
    column->addWidget(line);
    column->addWidget(m_editor, 1);
    column->addWidget(caption);
    column->addLayout(footer);

    // WindowShortcut lets Ctrl+F open the find bar from any widget in this window, the quick-add
    // field included.
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    findShortcut->setContext(Qt::WindowShortcut);
    connect(findShortcut, &QShortcut::activated, this, &ExceptionsEditorView::triggerFind);
    connect(find, &QToolButton::clicked, this, &ExceptionsEditorView::triggerFind);
    connect(m_quickAdd, &QLineEdit::returnPressed, this, &ExceptionsEditorView::appendQuickAdd);
    // Add is enabled only while the field holds something other than spaces and tabs. Return in
    // the field still calls appendQuickAdd, which returns early when the normalised pattern is
    // empty.
    connect(m_quickAdd, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_add->setEnabled(!trimmedOfBlanks(text).isEmpty()); });
    connect(m_add, &QPushButton::clicked, this, &ExceptionsEditorView::appendQuickAdd);
    connect(m_save, &QPushButton::clicked, this, &ExceptionsEditorView::save);
    connect(m_editor, &PacTextEditor::edited, this, [this] {
        setDirty(true);
        showCount();
    });

    // Starts disabled, since textChanged has not fired for the empty field.
    m_add->setEnabled(false);
    // setDirty(false) comes after setText, so loading the saved list never counts as an edit,
    // whether or not setText emits edited.
    m_editor->setText(m_manager.proxyExceptions());
    setDirty(false);
    showCount();
    resize(640, 520);
}

void ExceptionsEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus moves to the quick-add field each time the window is shown, so a host can be typed at
    // once.
    m_quickAdd->setFocus(Qt::OtherFocusReason);
}

QString ExceptionsEditorView::countText(int count)
{
    // Example: 1 gives "1 exception — matching hosts connect DIRECT"; 0 and 2 use the plural form.
    return (count == 1 ? tr("1 exception") : tr("%1 exceptions").arg(count)) + tr(" — matching hosts connect DIRECT");
}

void ExceptionsEditorView::triggerFind()
{
    m_editor->showFindBar();
}

void ExceptionsEditorView::appendQuickAdd()
{
    // The typed pattern is normalised before the duplicate check, so two spellings that normalise
    // alike count as one. An empty result means there is nothing to add.
    const QString entry = TunnelManager::normalizeExceptionPattern(m_quickAdd->text());
    if (entry.isEmpty())
        return;
    QStringList entries = TunnelManager::parseExceptions(m_editor->text());
    // A duplicate leaves the text and the dirty state unchanged, but the field is still cleared
    // below.
    if (!entries.contains(entry)) {
        entries.append(entry);
        // The text is rebuilt from the parsed entries, one per line, so its layout follows what
        // parseExceptions returns rather than what was typed.
        m_editor->setText(entries.join(u'\n'));
        setDirty(true);
        showCount();
    }
    m_quickAdd->clear();
    m_quickAdd->setFocus(Qt::OtherFocusReason);
}

void ExceptionsEditorView::save()
{
    // The editor shows the normalised text before it is stored, so the window and the manager hold
    // the same list.
    const QString cleaned = TunnelManager::normalizeExceptions(m_editor->text());
    m_editor->setText(cleaned);
    m_manager.setProxyExceptions(cleaned);
    setDirty(false);
    showCount();
}

void ExceptionsEditorView::setDirty(bool dirty)
{
    m_dirty = dirty;
    m_save->setEnabled(dirty);
}

void ExceptionsEditorView::showCount()
{
    // Counts parsed entries, not raw lines, so the count follows parseExceptions's rules.
    m_count->setText(countText(int(TunnelManager::parseExceptions(m_editor->text()).size())));
}
