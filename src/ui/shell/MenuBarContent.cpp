/*
 * Builds and maintains the tray menu. It holds an update item, Connect All and Disconnect All, one
 * MenuBarHostItem per host between the two host separators, the window items and Quit. Changes to
 * the structure of the manager's list queue one rebuild through the event loop, while an edit or a
 * status change refreshes only its own item. The bulk items are enabled again from the current
 * states after each change. The menu has no parent and is deleted in the destructor.
 */
#include "ui/shell/MenuBarContent.h"

#include "manager/TunnelManager.h"
#include "ui/shell/MenuBarHostItem.h"
#include "update/Updater.h"

#include <QApplication>
#include <QMenu>

using namespace Qt::StringLiterals;

MenuBarContent::MenuBarContent(TunnelManager &manager, Updater &updater, OpenWindow openWindow, QObject *parent)
    : QObject(parent), m_manager(manager), m_updater(updater), m_openWindow(std::move(openWindow)),
      m_menu(new QMenu)
{
    m_menu->setObjectName(u"trayMenu"_s);
    // The text stays empty until updateUpdateItem fills it in.
    m_update = m_menu->addAction(QString());
    m_update->setObjectName(u"updateItem"_s);
    QObject::connect(m_update, &QAction::triggered, this, [this] {
        // Later, from the event loop, as the menu closes.
        QMetaObject::invokeMethod(&m_updater, [this] { m_updater.install(); }, Qt::QueuedConnection);
    });
    m_updateSeparator = m_menu->addSeparator();

    m_connectAll = m_menu->addAction(u"Connect All"_s);
    m_connectAll->setObjectName(u"connectAll"_s);
    QObject::connect(m_connectAll, &QAction::triggered, this, [this] {
        // A copy of the list is walked, so the loop is not affected if the list changes while
        // connecting.
        const QList<SSHHost> hosts = m_manager.hosts();
        for (const SSHHost &host : hosts) {
            if (!m_manager.isActive(host))
                m_manager.connect(host);
        }
    });
    m_disconnectAll = m_menu->addAction(u"Disconnect All"_s);
    m_disconnectAll->setObjectName(u"disconnectAll"_s);
    QObject::connect(m_disconnectAll, &QAction::triggered, this, [this] {
        const QList<SSHHost> hosts = m_manager.hosts();
        for (const SSHHost &host : hosts) {
            if (m_manager.isActive(host))
                m_manager.disconnect(host);
        }
    });
    // Host items are inserted before m_hostsEnd, which keeps them between these two separators.
    m_hostsStart = m_menu->addSeparator();
    m_hostsEnd = m_menu->addSeparator();

    auto addWindowItem = [this](const QString &text, const QString &identifier) {
        QAction *action = m_menu->addAction(text);
        action->setObjectName(identifier);
        QObject::connect(action, &QAction::triggered, this, [this, identifier] { m_openWindow(identifier); });
    };
    addWindowItem(u"Add Proxy Exception\u2026"_s, u"quick-exception"_s);
    m_menu->addSeparator();
    addWindowItem(u"Open Main Window"_s, u"main"_s);
    addWindowItem(u"Settings"_s, u"settings"_s);
    addWindowItem(u"About Ferrobay"_s, u"about"_s);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(u"Quit Ferrobay"_s);
    quit->setObjectName(u"quit"_s);
    // Queued, so the quit happens once control is back in the event loop rather than inside the
    // triggered signal.
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    // Inserts, removals, moves and resets rebuild the host items; a renamed host or a new status
    // touches only its own item.
    QObject::connect(&m_manager, &TunnelManager::hostInserted, this, &MenuBarContent::rebuild);
    QObject::connect(&m_manager, &TunnelManager::hostRemoved, this, &MenuBarContent::rebuild);
    QObject::connect(&m_manager, &TunnelManager::hostMoved, this, &MenuBarContent::rebuild);
    QObject::connect(&m_manager, &TunnelManager::hostsReset, this, &MenuBarContent::rebuild);
    QObject::connect(&m_manager, &TunnelManager::hostChanged, this, &MenuBarContent::onHostChanged);
    QObject::connect(&m_manager, &TunnelManager::statusChanged, this, &MenuBarContent::onStatusChanged);
    QObject::connect(&m_updater, &Updater::availableChanged, this, &MenuBarContent::updateUpdateItem);
    QObject::connect(&m_updater, &Updater::busyChanged, this, &MenuBarContent::updateUpdateItem);

    rebuildNow();
    updateUpdateItem();
}

MenuBarContent::~MenuBarContent()
{
    delete m_menu;
}

bool MenuBarContent::anyActive(const TunnelManager &manager)
{
    for (const SSHHost &host : manager.hosts()) {
        if (manager.isActive(host))
            return true;
    }
    return false;
}

bool MenuBarContent::anyIdle(const TunnelManager &manager)
{
    for (const SSHHost &host : manager.hosts()) {
        if (!manager.isActive(host))
            return true;
    }
    return false;
}

void MenuBarContent::rebuild()
{
    // Several changes in one turn (an import, a sync) rebuild once.
    if (m_menu->property("rebuildQueued").toBool())
        return;
    m_menu->setProperty("rebuildQueued", true);
    // The flag is a property on the menu, and rebuildNow clears it. The bulk items are updated at
    // once because they read the manager, not the items.
    QMetaObject::invokeMethod(this, &MenuBarContent::rebuildNow, Qt::QueuedConnection);
    updateBulkItems();
}

void MenuBarContent::rebuildNow()
{
        m_menu->setProperty("rebuildQueued", false);
        // The old items are taken out of the menu and deleted before new ones are made, one per
        // host in the manager's order.
        for (MenuBarHostItem *item : std::as_const(m_items)) {
            m_menu->removeAction(item);
            delete item;
        }
        m_items.clear();
        QList<QAction *> items;
        items.reserve(m_manager.hosts().size());
        for (const SSHHost &host : m_manager.hosts()) {
            auto *item = new MenuBarHostItem(m_manager, host.id, m_menu);
            m_items.insert(host.id, item);
            items.append(item);
        }
        m_menu->insertActions(m_hostsEnd, items);
        updateBulkItems();
}

void MenuBarContent::updateUpdateItem()
{
    const bool shown = m_updater.available().has_value();
    if (shown)
        m_update->setText(u"Update to v"_s + m_updater.available()->version + u" && Relaunch"_s);
    m_update->setVisible(shown);
    // While the updater is busy the item stays visible but disabled.
    m_update->setEnabled(!m_updater.isBusy());
    m_updateSeparator->setVisible(shown);
}

void MenuBarContent::updateBulkItems()
{
    // With no hosts, both bulk items are disabled.
    m_connectAll->setEnabled(anyIdle(m_manager));
    m_disconnectAll->setEnabled(anyActive(m_manager));
}

void MenuBarContent::onStatusChanged(const QUuid &id)
{
    if (MenuBarHostItem *item = m_items.value(id))
        item->refresh();
    updateBulkItems();
}

void MenuBarContent::onHostChanged(const QUuid &id)
{
    // A host edit refreshes only its own item; the bulk items are updated only on status changes.
    if (MenuBarHostItem *item = m_items.value(id))
        item->refresh();
}
