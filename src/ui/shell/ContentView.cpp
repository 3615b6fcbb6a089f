/*
 * The main window's content is a splitter: the sidebar on the left, and on the right a stack
 * holding the empty state or a single HostDetailView. Sidebar selection drives showDetail, which
 * builds a new detail view for each host. The manager's remove and reset signals drop a view whose
 * host is gone. The new-host dialog is held in a QPointer so at most one exists, and its created
 * signal appends, saves and selects the host.
 */
#include "ui/shell/ContentView.h"

#include "manager/TunnelManager.h"
#include "ui/shell/EditorWidgets.h"
#include "ui/shell/HostDetailView.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ContentView::ContentView(TunnelManager &manager, OpenWindow openWindow, QWidget *parent)
    : QWidget(parent), m_manager(manager)
{
    setObjectName(u"contentView"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Neither pane can be dragged down to nothing.
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    m_sidebar = new SidebarView(m_manager, std::move(openWindow), m_splitter);
    m_sidebar->setMinimumWidth(260);
    m_sidebar->setMaximumWidth(480);
    m_splitter->addWidget(m_sidebar);

    m_stack = new QStackedWidget(m_splitter);
    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(u"emptyState"_s);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    auto *icon = new QLabel(m_empty);
    icon->setPixmap(SymbolIcon::icon(u"network"_s).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    auto *text = new QLabel(u"No tunnel selected"_s, m_empty);
    text->setObjectName(u"emptyText"_s);
    text->setAlignment(Qt::AlignCenter);
    text->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(text);
    auto *add = new QPushButton(u"Add Tunnel"_s, m_empty);
    add->setObjectName(u"addTunnelButton"_s);
    auto *addRow = new QHBoxLayout;
    addRow->addStretch();
    addRow->addWidget(add);
    addRow->addStretch();
    emptyLayout->addLayout(addRow);
    emptyLayout->addStretch();
    m_stack->addWidget(m_empty);
    m_splitter->addWidget(m_stack);
    // When the window resizes, the sidebar keeps its width and the detail pane takes all the extra
    // space; the sidebar starts at 320, inside its 260 to 480 limits.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({320, 600});

    QObject::connect(add, &QPushButton::clicked, this, &ContentView::showNewHostSheet);
    QObject::connect(m_sidebar, &SidebarView::newHostRequested, this, &ContentView::showNewHostSheet);
    QObject::connect(m_sidebar, &SidebarView::selectedIDChanged, this, &ContentView::showDetail);
    // A host that disappears (deleted, gone with a sync) leaves the empty state behind.
    auto dropMissing = [this] {
        // A null id sends showDetail down its empty-state path, which removes the view.
        if (m_detail && !m_manager.host(m_detail->hostId()))
            showDetail({});
    };
    QObject::connect(&m_manager, &TunnelManager::hostRemoved, this, dropMissing);
    QObject::connect(&m_manager, &TunnelManager::hostsReset, this, dropMissing);
}

HostDetailView *ContentView::detail() const
{
    return m_detail.data();
}

QDialog *ContentView::newHostSheet() const
{
    return m_sheet.data();
}

QUuid ContentView::selectedID() const
{
    return m_sidebar->selectedID();
}

void ContentView::setSelectedID(const QUuid &id)
{
    m_sidebar->setSelectedID(id);
}

void ContentView::showDetail(const QUuid &id)
{
    // Reselecting the host already shown, while it still exists, keeps the current view instead of
    // building a new one.
    if (m_detail && m_detail->hostId() == id && m_manager.host(id))
        return;
    // Each host gets a fresh detail view, which loads its own baseline.
    if (m_detail) {
        // The view leaves the stack at once but is deleted later from the event loop; clearing
        // m_detail keeps later checks from seeing it.
        m_stack->removeWidget(m_detail);
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    // A null id and an id the manager does not know both end on the empty state.
    if (id.isNull() || !m_manager.host(id)) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_detail = new HostDetailView(m_manager, id, m_stack);
    m_stack->addWidget(m_detail);
    m_stack->setCurrentWidget(m_detail);
}

void ContentView::showNewHostSheet()
{
    // WA_DeleteOnClose deletes a closed sheet and the QPointer then reads null, so after closing,
    // the next call builds a new sheet.
    if (m_sheet) {
        m_sheet->raise();
        m_sheet->activateWindow();
        return;
    }
    auto *sheet = new NewHostDialog(m_manager, window());
    sheet->setObjectName(u"newHostSheet"_s);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal blocks only the owning window, and open() returns at once without a nested
    // event loop.
    sheet->setWindowModality(Qt::WindowModal);
    QObject::connect(sheet, &NewHostDialog::created, this, [this](const SSHHost &host, const QString &password) {
        // The host is appended and saved before it is selected, so it exists when showDetail looks
        // it up; a password is stored only when one was typed.
        m_manager.appendHost(host);
        m_manager.save();
        setSelectedID(host.id);
        if (!password.isEmpty())
            m_manager.savePassword(host.id, password);
    });
    m_sheet = sheet;
    sheet->open();
}
