/*
 * A window showing the PAC text that PacServer serves, editable, with a header for the mode and
 * the server URL and a footer with Regenerate and Apply. It keeps two flags. m_dirty is set by any
 * edit and cleared by loading, regenerating or applying. m_isCustom mirrors the server's custom
 * flag and is drawn as a coloured dot and label. regenerate rebuilds the text from hosts and
 * exceptions and returns to automatic mode; apply serves the edit, takes its DIRECT patterns as
 * the exception list, and stays custom only if the edit differs from the generated text.
 */
#include "ui/windows/PacEditorView.h"

#include "manager/TunnelManager.h"
#include "pac/PacGenerator.h"
#include "pac/PacServer.h"
#include "ui/shell/SymbolIcon.h"
#include "ui/windows/PacTextEditor.h"
#include "ui/windows/SettingsForm.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The pixmap is 16 device pixels at ratio 2, so 8 by 8 logical pixels, matching the label's fixed
// size. The painter draws in logical coordinates, so the circle fills it.
QPixmap dot(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, 8, 8));
    return pixmap;
}

// The tip doubles as the accessible name, since these buttons show only an icon.
QToolButton *symbolButton(const QString &symbol, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(SymbolIcon::icon(symbol));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

} // namespace

PacEditorView::PacEditorView(TunnelManager &manager, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_editor(new PacTextEditor(true, this)), m_dot(new QLabel(this)),
      m_mode(SettingsForm::caption(QString(), this)), m_apply(new QPushButton(tr("Apply"), this))
{
    setWindowTitle(tr("PAC Editor"));
    setObjectName(u"pac-editor"_s);
    setMinimumSize(720, 600);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    m_dot->setObjectName(u"modeDot"_s);
    m_mode->setObjectName(u"modeText"_s);
    m_mode->setWordWrap(false);
    header->setSpacing(6);
    m_dot->setFixedSize(8, 8);
    header->addWidget(m_dot, 0, Qt::AlignVCenter);
    header->addWidget(m_mode);
    header->addStretch(1);
    auto *find = symbolButton(u"magnifyingglass"_s, tr("Find (Ctrl+F)"), this);
    find->setObjectName(u"find"_s);
    header->addWidget(find);
    // The label is filled once at construction, whereas the Copy button reads the URL anew on each
    // click.
    auto *url = SettingsForm::caption(m_manager.pacServer()->url(), this);
    url->setObjectName(u"pacUrl"_s);
    url->setWordWrap(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Keeps the caption's point size and changes only the family to the fixed-width system font.
    mono.setPointSizeF(url->font().pointSizeF());
    url->setFont(mono);
    header->addWidget(url);
    auto *copy = symbolButton(u"doc.on.doc"_s, tr("Copy PAC URL"), this);
    copy->setObjectName(u"copyPacUrl"_s);
    header->addWidget(copy);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 12, 8);
    auto *hint = SettingsForm::caption(
        tr("Press Ctrl+F to find. Manual edits stop auto-regeneration until you click \"Regenerate from Hosts\"."), this);
    footer->addWidget(hint, 1);
    auto *regenerate = new QPushButton(tr("Regenerate from Hosts"), this);
    regenerate->setObjectName(u"regenerate"_s);
    footer->addWidget(regenerate);
    m_apply->setObjectName(u"apply"_s);
    m_apply->setDefault(true);
    footer->addWidget(m_apply);

    m_editor->setObjectName(u"pacText"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(divider(this));
    column->addWidget(m_editor, 1);
    column->addWidget(divider(this));
    column->addLayout(footer);

    // Ctrl+F reaches the find bar wherever the focus is in this window.
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    findShortcut->setContext(Qt::WindowShortcut);
    connect(findShortcut, &QShortcut::activated, this, &PacEditorView::triggerFind);
    connect(find, &QToolButton::clicked, this, &PacEditorView::triggerFind);
    connect(copy, &QToolButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_manager.pacServer()->url()); });
    connect(regenerate, &QPushButton::clicked, this, &PacEditorView::regenerate);
    connect(m_apply, &QPushButton::clicked, this, &PacEditorView::apply);
    // An edit only enables Apply; the mode shown stays as it is until apply or regenerate runs.
    connect(m_editor, &PacTextEditor::edited, this, [this] { setDirty(true); });

    // What the server publishes now; loading it is not an edit.
    const PacServer *server = m_manager.pacServer();
    m_editor->setText(server->content());
    // Mirrors the server's current mode; like the text above, this is not an edit.
    setCustom(server->isCustom());
    setDirty(false);
    resize(820, 680);
}

void PacEditorView::triggerFind()
{
    m_editor->showFindBar();
}

void PacEditorView::regenerate()
{
    // Exceptions come from the manager's saved text, parsed the same way the exceptions window
    // parses them.
    const QString text = PacGenerator::generate(m_manager.hosts(), TunnelManager::parseExceptions(m_manager.proxyExceptions()));
    m_editor->setText(text);
    PacServer *server = m_manager.pacServer();
    server->setContent(text);
    // Clearing custom on the server returns it to automatic mode from here on.
    server->setCustom(false);
    setCustom(false);
    setDirty(false);
}

void PacEditorView::apply()
{
    PacServer *server = m_manager.pacServer();
    // Custom first, so the exception change below does not regenerate over the edit.
    server->setCustom(true);
    const QString edited = m_editor->text();
    server->setContent(edited);
    const QStringList patterns = TunnelManager::directPatterns(edited);
    // directPatterns pulls the DIRECT host patterns out of the edited PAC; joined one per line,
    // they replace the saved exception list.
    m_manager.setProxyExceptions(patterns.join(u'\n'));
    // An edit that only added or removed exception lines is what regeneration would give.
    const QString generated = PacGenerator::generate(m_manager.hosts(), patterns);
    // Only leading and trailing whitespace is ignored. Example: generated text plus one added
    // exception line regenerates to the same text once that exception is in the list, so the mode
    // returns to automatic.
    const bool custom = edited.trimmed() != generated.trimmed();
    server->setCustom(custom);
    setCustom(custom);
    setDirty(false);
}

void PacEditorView::setDirty(bool dirty)
{
    m_dirty = dirty;
    m_apply->setEnabled(dirty);
}

void PacEditorView::setCustom(bool custom)
{
    m_isCustom = custom;
    // One of two fixed colours marks custom versus automatic; the label beside it states the same
    // in words.
    m_dot->setPixmap(dot(custom ? QColor(0xFF, 0x95, 0x00) : QColor(0x34, 0xC7, 0x59)));
    m_mode->setText(custom ? tr("Custom (manual edits)") : tr("Auto-generated from hosts"));
    // The dot copies the mode text as its accessible name, since its colour alone carries the
    // meaning.
    m_dot->setAccessibleName(m_mode->text());
}
