/*
 * Item delegate for the settings sidebar. It paints each row with the standard style and then, for
 * rows whose badgeRole data is non-empty, draws a capsule badge with that text near the right
 * edge. It also raises every row to at least 28 pixels.
 */
#include "ui/windows/SettingsSidebarDelegate.h"

#include <QPainter>
#include <QPainterPath>

void SettingsSidebarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QString badge = index.data(badgeRole).toString();
    if (badge.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QFont font = option.font;
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    const int height = metrics.height() + 2;
    // The badge is at least as wide as it is tall, so a one-character badge becomes a circle, and
    // longer text gets 5 pixels of padding on each side. The box ends 8 pixels inside the row's
    // right edge.
    const int width = std::max(height, metrics.horizontalAdvance(badge) + 10);
    const QRect box(option.rect.right() - width - 8, option.rect.center().y() - height / 2, width, height);
    QPainterPath capsule;
    capsule.addRoundedRect(box, height / 2.0, height / 2.0);
    const bool selected = option.state & QStyle::State_Selected;
    // Selected rows swap the colours so the badge stays visible on the highlight.
    painter->fillPath(capsule, selected ? option.palette.color(QPalette::HighlightedText)
                                        : option.palette.color(QPalette::Mid));
    painter->setPen(selected ? option.palette.color(QPalette::Highlight) : option.palette.color(QPalette::Base));
    painter->drawText(box, Qt::AlignCenter, badge);
    painter->restore();
}

QSize SettingsSidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 28));
    return size;
}
