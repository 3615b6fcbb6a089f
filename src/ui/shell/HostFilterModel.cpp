#include "ui/shell/HostFilterModel.h"

#include "ui/shell/HostListModel.h"

HostFilterModel::HostFilterModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // Rows change one at a time (a rename, a status); only those are looked at again.
    setDynamicSortFilter(true);
}

void HostFilterModel::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    invalidateFilter();
}

bool HostFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_search.isEmpty())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.data(Qt::DisplayRole).toString().contains(m_search, Qt::CaseInsensitive)
        || index.data(HostListModel::HostnameRole).toString().contains(m_search, Qt::CaseInsensitive);
}
