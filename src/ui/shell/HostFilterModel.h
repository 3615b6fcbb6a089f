#pragma once

#include <QSortFilterProxyModel>

/// The sidebar's search: hosts whose name or SSH host name contains the text, ignoring case.
/// Stored order is kept.
class HostFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit HostFilterModel(QObject *parent = nullptr);

    QString search() const { return m_search; }
    void setSearch(const QString &text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_search;
};
