/*
 * Builds the sidebar: a title row with add and settings buttons, a search field, and a list view
 * that shows the host list model through a filter model. The selection is kept as a host id in
 * m_selectedID, not as a row. selectInList maps that id through both models to a view row whenever
 * the search or the rows change, so the highlight follows the host across searches, moves and
 * resets. Double-click and the row menu toggle hosts through the manager. Deletion goes through a
 * confirmation alert, and only one alert is kept open at a time.
 */
#include "ui/shell/SidebarView.h"

#include "manager/TunnelManager.h"
#include "ui/shell/HostFilterModel.h"
#include "ui/shell/HostListModel.h"
#include "ui/shell/HostRow.h"
#include "ui/shell/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SidebarView::SidebarView(TunnelManager &manager, OpenWindow openWindow, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_openWindow(std::move(openWindow))
{
    setObjectName(u"sidebar"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto *toolbar = new QHBoxLayout;
    auto *title = new QLabel(u"Ferrobay"_s, this);
    title->setObjectName(u"sidebarTitle"_s);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 2);
    title->setFont(titleFont);
    toolbar->addWidget(title);
    toolbar->addStretch();
    // The helper adds buttons to the toolbar in call order, so the add button sits left of the
    // settings button, and both sit right of the stretch.
    auto toolButton = [this, toolbar](const QString &symbol, const QString &name, const QString &tip) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setIcon(SymbolIcon::icon(symbol));
        button->setIconSize({18, 18});
        button->setAutoRaise(true);
        button->setToolTip(tip);
        toolbar->addWidget(button);
        return button;
    };
    // The add button only emits newHostRequested; whoever listens builds the sheet for the new
    // host.
    QObject::connect(toolButton(u"plus"_s, u"addButton"_s, u"New Tunnel"_s), &QToolButton::clicked, this,
                     &SidebarView::newHostRequested);
    QObject::connect(toolButton(u"gear"_s, u"settingsButton"_s, u"Settings"_s), &QToolButton::clicked, this,
                     [this] { m_openWindow(u"settings"_s); });
    layout->addLayout(toolbar);

    m_search = new QLineEdit(this);
    m_search->setObjectName(u"search"_s);
    m_search->setPlaceholderText(u"Search"_s);
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);

    // The view works on filter indexes; code that starts from a host id goes through
    // m_model->indexOf and then m_filter->mapFromSource, as selectInList does.
    m_model = new HostListModel(m_manager, this);
    m_filter = new HostFilterModel(this);
    m_filter->setSourceModel(m_model);

    m_list = new QListView(this);
    m_list->setObjectName(u"hostList"_s);
    m_list->setModel(m_filter);
    m_list->setItemDelegate(new HostRow(m_list));
    // Every row has the same height: the list lays out thousands of hosts without measuring each.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    // With MoveAction as the default, a drop within the list moves rows instead of copying them.
    m_list->setDefaultDropAction(Qt::MoveAction);
    // CustomContextMenu makes the view emit customContextMenuRequested with a viewport position,
    // which showContextMenu takes.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(m_list, 1);

    // A new search may bring the selected host back into view, so the row is selected again right
    // after the filter changes.
    QObject::connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filter->setSearch(text);
        selectInList();
    });
    QObject::connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex &current) {
        // Rows hidden by the search or moved keep the selection; only a chosen row changes it.
        if (current.isValid())
            setSelectedID(current.data(HostListModel::IdRole).toUuid());
    });
    // The first click of a double click has selected the row already.
    QObject::connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        // The host is fetched fresh by id, so a row for which the manager returns no host does
        // nothing.
        if (auto host = m_manager.host(index.data(HostListModel::IdRole).toUuid()))
            m_manager.toggle(*host);
    });
    QObject::connect(m_list, &QListView::customContextMenuRequested, this, &SidebarView::showContextMenu);
    // A row that reappears (search cleared, list reset) shows as selected again.
    QObject::connect(m_filter, &QAbstractItemModel::modelReset, this, &SidebarView::selectInList);
    QObject::connect(m_filter, &QAbstractItemModel::rowsInserted, this, &SidebarView::selectInList);
    QObject::connect(m_filter, &QAbstractItemModel::rowsMoved, this, &SidebarView::selectInList);
}

// Setting the same id again only reapplies the row selection and emits nothing. A new id, the null
// id included, is stored, shown, then announced.
void SidebarView::setSelectedID(const QUuid &id)
{
    if (id == m_selectedID) {
        selectInList();
        return;
    }
    m_selectedID = id;
    selectInList();
    Q_EMIT selectedIDChanged(id);
}

void SidebarView::selectInList()
{
    // Example: if the search "db" hides the selected host "web", mapFromSource gives an invalid
    // index and m_selectedID stays as it is. Clearing the search later selects "web" again through
    // the textChanged handler.
    const QModelIndex index = m_filter->mapFromSource(m_model->indexOf(m_selectedID));
    QItemSelectionModel *selection = m_list->selectionModel();
    if (!index.isValid()) {
        // Only a null id clears the view. A set id whose row is hidden leaves the selection alone.
        if (m_selectedID.isNull())
            selection->clear();
        return;
    }
    // This check ends a loop. setCurrentIndex emits currentChanged, whose handler calls
    // setSelectedID with the same id, and that call lands back here and stops.
    if (selection->currentIndex() != index || !selection->isSelected(index))
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void SidebarView::showContextMenu(const QPoint &position)
{
    const QModelIndex index = m_list->indexAt(position);
    // A click on empty space gives an invalid index and a null id; a menu opens only when the
    // manager returns a host.
    const auto host = m_manager.host(index.data(HostListModel::IdRole).toUuid());
    if (!host)
        return;
    // The actions capture only the id and look the host up again when chosen, because the host can
    // change while the menu is open.
    const QUuid id = host->id;
    auto *menu = new QMenu(this);
    menu->setObjectName(u"rowMenu"_s);
    // WA_DeleteOnClose frees each menu once it closes, so creating one per request does not pile
    // them up.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The label shows the state at the moment the menu opens; choosing it toggles whatever the
    // state is by then.
    QAction *toggle = menu->addAction(m_manager.isActive(*host) ? u"Disconnect"_s : u"Connect"_s);
    QObject::connect(toggle, &QAction::triggered, this, [this, id] {
        if (auto current = m_manager.host(id))
            m_manager.toggle(*current);
    });
    menu->addSeparator();
    QAction *remove = menu->addAction(u"Delete"_s);
    remove->setObjectName(u"deleteItem"_s);
    QObject::connect(remove, &QAction::triggered, this, [this, id] { confirmDelete(id); });
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void SidebarView::confirmDelete(const QUuid &id)
{
    // A new request closes the earlier alert first. m_deleteAlert is a QPointer, so it is null
    // once that alert has been deleted. The pending id is assigned only after this close, so the
    // old alert's handlers, which clear it, cannot wipe the new id.
    if (m_deleteAlert)
        m_deleteAlert->close();
    m_pendingDeleteID = id;
    const auto host = m_manager.host(id);
    // The fallback text keeps the question readable when the host is gone already.
    const QString name = host ? host->name : u"this tunnel"_s;
    auto *alert = new QMessageBox(QMessageBox::Warning, u"Delete Tunnel"_s,
                                  u"Are you sure you want to delete \""_s + name + u"\"? This cannot be undone."_s,
                                  QMessageBox::NoButton, window());
    alert->setObjectName(u"deleteAlert"_s);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *deleteButton = alert->addButton(u"Delete"_s, QMessageBox::DestructiveRole);
    deleteButton->setObjectName(u"deleteButton"_s);
    QPushButton *cancel = alert->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);
    // Cancel is the default button, so pressing Enter does not delete.
    alert->setDefaultButton(cancel);
    // The handler uses the captured id, not m_pendingDeleteID, which it clears first; any button
    // other than Delete stops there.
    QObject::connect(alert, &QMessageBox::buttonClicked, this, [this, id, deleteButton](QAbstractButton *button) {
        m_pendingDeleteID = {};
        if (button != deleteButton)
            return;
        const QUuid pending = id;
        // The selection is cleared before deleteHost, so selectedIDChanged goes out while the host
        // still exists.
        if (m_selectedID == pending)
            setSelectedID({});
        m_manager.deleteHost(pending);
    });
    QObject::connect(alert, &QMessageBox::rejected, this, [this] { m_pendingDeleteID = {}; });
    m_deleteAlert = alert;
    // open() shows the alert window-modal and returns at once; the answer arrives through the
    // connected signals.
    alert->open();
}
