#pragma once

#include <QAction>
#include <QColor>
#include <QUuid>

class TunnelManager;

/// One host in the tray menu: a dot in the colour of its status, then its name; choosing it
/// toggles the host.
class MenuBarHostItem : public QAction
{
    Q_OBJECT

public:
    MenuBarHostItem(TunnelManager &manager, const QUuid &id, QObject *parent = nullptr);

    QUuid hostId() const { return m_id; }
    QColor dotColor() const { return m_dotColor; }
    /// Reads the name and status again.
    void refresh();

private:
    TunnelManager &m_manager;
    QUuid m_id;
    QColor m_dotColor;
};
