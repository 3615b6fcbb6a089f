#pragma once

#include <QStyledItemDelegate>

/// Paints one sidebar row: a 9-pixel status dot, the host's name in medium weight and below it
/// the status text in a smaller, secondary font.
class HostRow : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit HostRow(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static QFont nameFont(const QFont &base);
    static QFont statusFont(const QFont &base);
};
