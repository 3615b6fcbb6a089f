/*
 * The settings window: a sidebar with a search field and a list of panes, beside a stack showing
 * the chosen pane under its title. The current pane is held in m_pane, which is restored from and
 * saved to QSettings under Settings::settingsPane. showSelection redraws the list, the title and
 * the stack from m_pane and the search text. Typing a search runs onQueryChanged, which moves to
 * the first matching pane when the current one stops matching, and choosing a row calls setPane.
 */
#include "ui/windows/SettingsView.h"

#include "platform/Settings.h"
#include "ui/windows/ClaudeCodePane.h"
#include "ui/windows/ConnectionsPane.h"
#include "ui/windows/GeneralPane.h"
#include "ui/windows/ProxyPane.h"
#include "ui/windows/SettingsForm.h"
#include "ui/windows/SettingsSidebarDelegate.h"
#include "ui/windows/UpdatesPane.h"
#include "update/Updater.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Wraps a pane so it scrolls vertically only and follows the viewport's width.
QWidget *scrolling(QWidget *pane)
{
    auto *area = new QScrollArea;
    area->setWidget(pane);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

} // namespace

SettingsView::SettingsView(TunnelManager &manager, Updater &updater, OpenWindow openWindow, QWidget *parent,
                           SettingsViewOptions options)
    : QWidget(parent), m_updater(updater), m_settings(Settings::open()), m_search(new QLineEdit(this)),
      m_list(new QListWidget(this)), m_sidebarStack(new QStackedWidget(this)), m_title(new QLabel(this)),
      m_panes(new QStackedWidget(this))
{
    setWindowTitle(tr("Settings"));
    setObjectName(u"settings"_s);
    // An unrecognised or absent stored value keeps the General default.
    if (const auto stored = SettingsPanes::fromRawValue(m_settings->value(Settings::settingsPane).toString()))
        m_pane = *stored;

    // Sidebar: the search field above the list of panes.
    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(u"sidebar"_s);
    sidebar->setFixedWidth(190);
    auto *sideColumn = new QVBoxLayout(sidebar);
    sideColumn->setContentsMargins(8, 10, 8, 10);
    m_search->setObjectName(u"search"_s);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(tr("Search settings"));
    sideColumn->addWidget(m_search);

    m_list->setObjectName(u"paneList"_s);
    m_list->setItemDelegate(new SettingsSidebarDelegate(m_list));
    m_list->setIconSize(QSize(20, 20));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAccessibleName(tr("Settings sections"));
    // Rows are made in all() order, so a row number is also an index into all(). Rows are later
    // hidden but never removed, which keeps this true.
    for (SettingsPane pane : SettingsPanes::all()) {
        auto *item = new QListWidgetItem(SettingsPanes::icon(pane), SettingsPanes::title(pane), m_list);
        item->setData(Qt::UserRole, SettingsPanes::rawValue(pane));
    }
    auto *noResults = SettingsForm::secondary(tr("No Results"), this);
    noResults->setObjectName(u"noResults"_s);
    noResults->setAlignment(Qt::AlignCenter);
    // Index 0 is the list and index 1 the No Results label; showSelection switches between them by
    // these numbers.
    m_sidebarStack->addWidget(m_list);
    m_sidebarStack->addWidget(noResults);
    sideColumn->addWidget(m_sidebarStack, 1);

    // Detail: the pane's title above its content.
    auto *detail = new QWidget(this);
    auto *detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 12, 0, 0);
    detailColumn->setSpacing(4);
    m_title->setObjectName(u"paneTitle"_s);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setContentsMargins(20, 0, 20, 0);
    detailColumn->addWidget(m_title);
    m_panes->setObjectName(u"panes"_s);
    // Panes must be added in the same order as all(), because showSelection picks the stack page
    // with all().indexOf(m_pane).
    m_panes->addWidget(scrolling(new GeneralPane(manager, this)));
    m_panes->addWidget(scrolling(new ConnectionsPane(manager, this)));
    m_panes->addWidget(scrolling(new ProxyPane(manager, std::move(openWindow), this)));
    auto *claude = new ClaudeCodePane(options.copiedFor, this);
    claude->setObjectName(u"claudeCodePane"_s);
    m_panes->addWidget(scrolling(claude));
    m_panes->addWidget(scrolling(new UpdatesPane(updater, this)));
    detailColumn->addWidget(m_panes, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(sidebar);
    columns->addWidget(divider);
    columns->addWidget(detail, 1);

    // Minimum and maximum width are both 700, so only the height can change, from 420 pixels
    // upward.
    setMinimumSize(700, 420);
    setMaximumWidth(700);
    resize(700, 480);

    connect(m_search, &QLineEdit::textChanged, this, &SettingsView::onQueryChanged);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Losing the selection (row -1) keeps the pane: reopening shows the last one viewed.
        if (m_updatingList || row < 0)
            return;
        setPane(SettingsPanes::all().at(row));
    });
    connect(&m_updater, &Updater::availableChanged, this, &SettingsView::showBadge);
    // Both calls run after the list items exist, because showBadge reads the Updates row by its
    // index.
    showBadge();
    showSelection();
}

SettingsView::~SettingsView() = default;

QString SettingsView::query() const
{
    return m_search->text();
}

void SettingsView::setQuery(const QString &query)
{
    // Setting the text emits textChanged, which runs onQueryChanged just as typing does.
    m_search->setText(query);
}

void SettingsView::setPane(SettingsPane pane)
{
    m_pane = pane;
    m_settings->setValue(Settings::settingsPane, SettingsPanes::rawValue(pane));
    // Synced at once, so the stored pane is written without waiting for QSettings to save on its
    // own.
    m_settings->sync();
    showSelection();
}

void SettingsView::onQueryChanged()
{
    const QList<SettingsPane> visible = SettingsPanes::visible(m_search->text());
    // With no matches, the pane stays as it is and the sidebar shows No Results. When the matches
    // exclude the current pane, for example "socks" while General is shown, the view moves to the
    // first match, Proxy.
    if (!visible.isEmpty() && !visible.contains(m_pane))
        setPane(visible.constFirst());
    else
        showSelection();
}

void SettingsView::showSelection()
{
    const QList<SettingsPane> visible = SettingsPanes::visible(m_search->text());
    const QList<SettingsPane> all = SettingsPanes::all();
    m_updatingList = true;
    for (int row = 0; row < all.size(); ++row)
        m_list->setRowHidden(row, !visible.contains(all.at(row)));
    // A pane hidden by the search keeps its page in the stack but gets no current row.
    if (visible.contains(m_pane))
        m_list->setCurrentRow(int(all.indexOf(m_pane)));
    m_updatingList = false;
    m_sidebarStack->setCurrentIndex(visible.isEmpty() ? 1 : 0);
    m_title->setText(SettingsPanes::title(m_pane));
    m_panes->setCurrentIndex(int(all.indexOf(m_pane)));
}

void SettingsView::showBadge()
{
    QListWidgetItem *item = m_list->item(int(SettingsPanes::all().indexOf(SettingsPane::Updates)));
    const bool available = m_updater.available().has_value();
    item->setData(SettingsSidebarDelegate::badgeRole, available ? u"1"_s : QString());
    item->setData(Qt::AccessibleTextRole, available ? tr("Updates, 1 update available") : SettingsPanes::title(SettingsPane::Updates));
}
