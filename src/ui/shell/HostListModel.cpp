/*
 * Presents the TunnelManager's hosts as a flat list model. m_ids mirrors the manager's order of
 * host ids and is changed between each begin/end pair, in answer to the manager's insert, remove,
 * move and reset signals. data maps a row's id back to the host held by the manager. Drag and drop
 * carries ids rather than rows and leaves the reorder to the manager. A 30-second timer marks only
 * the status-text role as changed.
 */
#include "ui/shell/HostListModel.h"

#include "manager/TunnelManager.h"
#include "ui/shell/HostStatus.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QTimer>

HostListModel::HostListModel(TunnelManager &manager, QObject *parent)
    : QAbstractListModel(parent), m_manager(manager)
{
    for (const SSHHost &host : m_manager.hosts())
        m_ids.append(host.id);

    // The manager announces each change after making it; the model's own id list is the state
    // the view knows, brought up to date between begin and end.
    QObject::connect(&m_manager, &TunnelManager::hostInserted, this, [this](int row) {
        beginInsertRows({}, row, row);
        // The manager has already inserted, so this row names its new host. QList::value gives a
        // default host if the row is out of range.
        m_ids.insert(row, m_manager.hosts().value(row).id);
        endInsertRows();
    });
    QObject::connect(&m_manager, &TunnelManager::hostRemoved, this, [this](int row) {
        beginRemoveRows({}, row, row);
        m_ids.removeAt(row);
        endRemoveRows();
    });
    QObject::connect(&m_manager, &TunnelManager::hostMoved, this, [this](int from, int to) {
        // Qt wants the row before which the item lands, counted in the old numbering, so a move
        // downwards adds one. Moving row 1 to 3 passes destination 4, which matches QList::move(1,
        // 3).
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        m_ids.move(from, to);
        endMoveRows();
    });
    QObject::connect(&m_manager, &TunnelManager::hostsReset, this, [this] {
        beginResetModel();
        m_ids.clear();
        for (const SSHHost &host : m_manager.hosts())
            m_ids.append(host.id);
        endResetModel();
    });
    // Edits and status changes repaint one row, found by id. Ids the model does not hold are
    // ignored.
    auto rowChanged = [this](const QUuid &id) {
        const QModelIndex index = indexOf(id);
        if (index.isValid())
            Q_EMIT dataChanged(index, index);
    };
    QObject::connect(&m_manager, &TunnelManager::hostChanged, this, rowChanged);
    QObject::connect(&m_manager, &TunnelManager::statusChanged, this, rowChanged);

    m_tick = new QTimer(this);
    m_tick->setInterval(30'000);
    QObject::connect(m_tick, &QTimer::timeout, this, &HostListModel::refreshStatusTexts);
    m_tick->start();
}

int HostListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

const SSHHost *HostListModel::hostAt(int row) const
{
    if (row < 0 || row >= m_ids.size())
        return nullptr;
    const QList<SSHHost> &hosts = m_manager.hosts();
    const QUuid &id = m_ids.at(row);
    // Fast path: the manager's host at the same row usually has the same id. Otherwise the list is
    // searched by id, and nullptr comes back when the host is gone.
    if (row < hosts.size() && hosts.at(row).id == id)
        return &hosts.at(row);
    for (const SSHHost &host : hosts) {
        if (host.id == id)
            return &host;
    }
    return nullptr;
}

QVariant HostListModel::data(const QModelIndex &index, int role) const
{
    const SSHHost *host = hostAt(index.row());
    if (!host)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return host->name;
    case IdRole:
        return host->id;
    case HostnameRole:
        return host->hostname;
    case StatusTextRole:
        return HostStatus::text(m_manager, host->id);
    case StatusColorRole:
        return HostStatus::color(m_manager.status(host->id));
    case ActiveRole:
        return m_manager.isActive(*host);
    default:
        return {};
    }
}

Qt::ItemFlags HostListModel::flags(const QModelIndex &index) const
{
    // Rows are not drop targets themselves; only the list as a whole accepts drops.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

QHash<int, QByteArray> HostListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "hostId");
    names.insert(HostnameRole, "hostname");
    names.insert(StatusTextRole, "statusText");
    names.insert(StatusColorRole, "statusColor");
    names.insert(ActiveRole, "active");
    return names;
}

Qt::DropActions HostListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList HostListModel::mimeTypes() const
{
    return {mimeType};
}

QMimeData *HostListModel::mimeData(const QModelIndexList &indexes) const
{
    // Writes the dragged ids in the order of indexes with QDataStream, and dropMimeData reads them
    // back the same way.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && index.row() < m_ids.size())
            stream << m_ids.at(index.row());
    }
    auto *data = new QMimeData;
    data->setData(mimeType, bytes);
    return data;
}

bool HostListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent)
{
    if (!data || action != Qt::MoveAction || !data->hasFormat(mimeType))
        return false;
    QList<QUuid> ids;
    QDataStream stream(data->data(mimeType));
    // Ids are read until the stream runs out, one for each dragged row.
    while (!stream.atEnd()) {
        QUuid id;
        stream >> id;
        ids.append(id);
    }
    // Dropped onto a row rather than between two: in front of that row.
    if (row < 0)
        row = parent.isValid() ? parent.row() : int(m_ids.size());
    // The list is saved only when moveHosts returns true.
    if (m_manager.moveHosts(ids, row))
        m_manager.save();
    // The manager has moved the rows already: the view must not remove the dragged ones.
    return false;
}

QModelIndex HostListModel::indexOf(const QUuid &id) const
{
    const qsizetype row = m_ids.indexOf(id);
    return row < 0 ? QModelIndex() : index(int(row));
}

void HostListModel::refreshStatusTexts()
{
    // Only StatusTextRole is named, so views redraw the text without treating the other roles as
    // changed. An empty list emits nothing.
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1), {StatusTextRole});
}
