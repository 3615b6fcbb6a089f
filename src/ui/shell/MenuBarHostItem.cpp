/*
 * Keeps one tray-menu action in step with one host, held by id. refresh reads the host's name and
 * status from the manager again, and triggering the action toggles that host.
 */
#include "ui/shell/MenuBarHostItem.h"

#include "manager/TunnelManager.h"
#include "ui/shell/HostStatus.h"

MenuBarHostItem::MenuBarHostItem(TunnelManager &manager, const QUuid &id, QObject *parent)
    : QAction(parent), m_manager(manager), m_id(id)
{
    setObjectName(QStringLiteral("hostItem"));
    setIconVisibleInMenu(true);
    refresh();
    // The host is looked up again each time the action fires, so an item whose host the manager no
    // longer returns does nothing.
    QObject::connect(this, &QAction::triggered, this, [this] {
        if (auto host = m_manager.host(m_id))
            m_manager.toggle(*host);
    });
}

void MenuBarHostItem::refresh()
{
    const auto host = m_manager.host(m_id);
    // Menus treat "&" as a mnemonic marker; a name shows as typed.
    QString name = host ? host->name : QString();
    setText(name.replace(u'&', QStringLiteral("&&")));
    const QColor color = HostStatus::menuColor(m_manager.status(m_id));
    // Comparing with the cached colour skips redrawing the 9-by-16 dot when only the name changed.
    if (color != m_dotColor) {
        m_dotColor = color;
        setIcon(HostStatus::dot(color, 9, 16));
    }
}
