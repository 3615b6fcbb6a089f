#pragma once

#include "ui/shell/OpenWindow.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class HostDetailView;
class QDialog;
class QSplitter;
class QStackedWidget;
class SidebarView;
class TunnelManager;

/// The main window's content: the sidebar beside the detail of the selected host, or the empty
/// state when none is selected; shows the new-host sheet.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    ContentView(TunnelManager &manager, OpenWindow openWindow, QWidget *parent = nullptr);

    QUuid selectedID() const;
    void setSelectedID(const QUuid &id);
    SidebarView *sidebar() const { return m_sidebar; }
    HostDetailView *detail() const;
    /// Opens the new-host sheet (or raises the open one).
    void showNewHostSheet();
    QDialog *newHostSheet() const;

private:
    void showDetail(const QUuid &id);

    TunnelManager &m_manager;
    QSplitter *m_splitter = nullptr;
    SidebarView *m_sidebar = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    QPointer<HostDetailView> m_detail;
    QPointer<QDialog> m_sheet;
};
