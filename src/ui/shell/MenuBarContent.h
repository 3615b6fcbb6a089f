#pragma once

#include "ui/shell/OpenWindow.h"

#include <QHash>
#include <QObject>
#include <QUuid>

class MenuBarHostItem;
class QAction;
class QMenu;
class TunnelManager;
class Updater;

/// The tray menu: update item, Connect All / Disconnect All, one item per host, then the
/// windows and Quit. Built in code and kept in step with the manager and the updater, so it
/// can be inspected without a system tray.
class MenuBarContent : public QObject
{
    Q_OBJECT

public:
    MenuBarContent(TunnelManager &manager, Updater &updater, OpenWindow openWindow, QObject *parent = nullptr);
    ~MenuBarContent() override;

    QMenu *menu() const { return m_menu; }

    /// At least one host connecting or connected.
    static bool anyActive(const TunnelManager &manager);
    /// At least one host neither connecting nor connected.
    static bool anyIdle(const TunnelManager &manager);

private:
    void rebuild();
    void rebuildNow();
    void updateUpdateItem();
    void updateBulkItems();
    void onStatusChanged(const QUuid &id);
    void onHostChanged(const QUuid &id);

    TunnelManager &m_manager;
    Updater &m_updater;
    OpenWindow m_openWindow;
    QMenu *m_menu = nullptr;
    QAction *m_update = nullptr;
    QAction *m_updateSeparator = nullptr;
    QAction *m_connectAll = nullptr;
    QAction *m_disconnectAll = nullptr;
    QAction *m_hostsStart = nullptr; // the separator above the hosts
    QAction *m_hostsEnd = nullptr;   // the separator below them
    QHash<QUuid, MenuBarHostItem *> m_items;
};
