#pragma once

#include "ui/shell/OpenWindow.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class HostFilterModel;
class HostListModel;
class QLineEdit;
class QListView;
class QMessageBox;
class TunnelManager;

/// The main window's left column: the searchable, reorderable list of tunnels with their live
/// status, a context menu per row, delete confirmation, and the add and settings buttons.
class SidebarView : public QWidget
{
    Q_OBJECT

public:
    SidebarView(TunnelManager &manager, OpenWindow openWindow, QWidget *parent = nullptr);

    QUuid selectedID() const { return m_selectedID; }
    void setSelectedID(const QUuid &id);

    HostListModel *model() const { return m_model; }
    HostFilterModel *filterModel() const { return m_filter; }
    QListView *list() const { return m_list; }

    /// Asks "Delete Tunnel" for the host; deletes it when confirmed.
    void confirmDelete(const QUuid &id);

Q_SIGNALS:
    void selectedIDChanged(const QUuid &id);
    void newHostRequested();

private:
    void showContextMenu(const QPoint &position);
    void selectInList();

    TunnelManager &m_manager;
    OpenWindow m_openWindow;
    HostListModel *m_model = nullptr;
    HostFilterModel *m_filter = nullptr;
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    QUuid m_selectedID;
    QUuid m_pendingDeleteID;
    QPointer<QMessageBox> m_deleteAlert;
};
