#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class TunnelManager;

/// The tray icon: "network" while any tunnel is connecting or connected, "network.slash"
/// otherwise, redrawn on every change of the hosts or their statuses.
class MenuBarIcon : public QObject
{
    Q_OBJECT

public:
    MenuBarIcon(TunnelManager &manager, QMenu *menu, QObject *parent = nullptr);

    /// The symbol name shown now.
    QString symbolName() const { return m_symbol; }
    /// Puts the icon into the system tray, when the desktop has one; false otherwise.
    bool show();
    QSystemTrayIcon *trayIcon() const { return m_tray; }

Q_SIGNALS:
    void symbolChanged(const QString &name);
    /// The icon appeared in the tray for the first time.
    void firstShown();

private:
    void update();

    TunnelManager &m_manager;
    QMenu *m_menu;
    QSystemTrayIcon *m_tray = nullptr;
    QString m_symbol;
    bool m_shownOnce = false;
};
