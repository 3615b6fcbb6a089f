#pragma once

#include "model/SSHHost.h"

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

class QTimer;
class TunnelManager;

/// The manager's host list as a list model, one row per host in stored order. Follows the
/// manager's single-host signals, so an edit or a status change touches one row; every 30 s
/// the status texts are refreshed so that uptimes advance, without rebuilding anything.
class HostListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        HostnameRole,
        StatusTextRole,
        StatusColorRole,
        ActiveRole,
    };

    explicit HostListModel(TunnelManager &manager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Drag and drop reorders the hosts (and saves the list).
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    QModelIndex indexOf(const QUuid &id) const;
    /// Refreshes every row's status text now (the 30-second tick does the same).
    void refreshStatusTexts();

    static inline const QString mimeType = QStringLiteral("application/x-ferrobay-host-ids");

private:
    const SSHHost *hostAt(int row) const;

    TunnelManager &m_manager;
    QList<QUuid> m_ids;
    QTimer *m_tick = nullptr;
};
