#pragma once

#include <QStyledItemDelegate>

/// Draws a settings sidebar row as usual, plus a count badge at its trailing side when the row
/// carries one (badgeRole).
class SettingsSidebarDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int badgeRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
