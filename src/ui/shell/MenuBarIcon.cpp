/*
 * Picks the tray symbol from the manager's state and shows it in the system tray. Every host-list
 * or status signal reruns update, which switches between "network" and "network.slash". update
 * passes the new symbol to the tray icon once one exists and emits symbolChanged. show creates the
 * tray icon lazily and attaches the shared menu as its context menu and to a plain click.
 */
#include "ui/shell/MenuBarIcon.h"

#include "manager/TunnelManager.h"
#include "ui/shell/MenuBarContent.h"
#include "ui/shell/SymbolIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

MenuBarIcon::MenuBarIcon(TunnelManager &manager, QMenu *menu, QObject *parent)
    : QObject(parent), m_manager(manager), m_menu(menu)
{
    QObject::connect(&m_manager, &TunnelManager::hostsChanged, this, &MenuBarIcon::update);
    QObject::connect(&m_manager, &TunnelManager::statusChanged, this, &MenuBarIcon::update);
    // This first call sets m_symbol before show can build the tray icon from it.
    update();
}

void MenuBarIcon::update()
{
    const QString symbol = MenuBarContent::anyActive(m_manager) ? u"network"_s : u"network.slash"_s;
    // An unchanged symbol returns early, so frequent status signals neither reset the icon nor
    // emit symbolChanged.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    // Before show there is no tray yet; the symbol is still recorded, and show uses it later.
    if (m_tray)
        m_tray->setIcon(SymbolIcon::icon(m_symbol));
    Q_EMIT symbolChanged(m_symbol);
}

bool MenuBarIcon::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(SymbolIcon::icon(m_symbol), this);
        m_tray->setToolTip(u"Ferrobay"_s);
        m_tray->setContextMenu(m_menu);
        // A left click opens the same menu.
        QObject::connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger is a plain click; the menu pops up at the bottom-left corner of the icon.
            if (reason == QSystemTrayIcon::Trigger && m_menu)
                m_menu->popup(m_tray->geometry().bottomLeft());
        });
    }
    m_tray->show();
    // firstShown fires on the first successful show only; later calls just show the icon again.
    if (!m_shownOnce) {
        m_shownOnce = true;
        Q_EMIT firstShown();
    }
    return true;
}
