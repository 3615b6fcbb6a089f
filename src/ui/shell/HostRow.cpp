/*
 * Item delegate that draws a sidebar row in two lines from model roles: a status dot and the name
 * on top, the status text below. sizeHint and paint use the same paddings and font metrics, so the
 * drawn lines fit the hinted height. Both fonts are derived from the view's font by nameFont and
 * statusFont.
 */
#include "ui/shell/HostRow.h"

#include "ui/shell/HostListModel.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int dotSize = 9;
constexpr int spacing = 8;
constexpr int lineSpacing = 2;
constexpr int verticalPadding = 2 + 4; // two points, plus the list's own row inset
constexpr int horizontalPadding = 10;

} // namespace

HostRow::HostRow(QObject *parent) : QStyledItemDelegate(parent) {}

QFont HostRow::nameFont(const QFont &base)
{
    QFont font = base;
    // pointSizeF is -1 for a font sized in pixels, and then a fixed 11 pt replaces base + 1.
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() + 1 : 11);
    font.setWeight(QFont::Medium);
    return font;
}

QFont HostRow::statusFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() - 1 : 9);
    return font;
}

QSize HostRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics name(nameFont(option.font));
    const QFontMetrics status(statusFont(option.font));
    // The height is the padding above and below, both lines and the gap between them. With a 16 px
    // name line and a 13 px status line that is 12 + 16 + 2 + 13 = 43. The width of 200 is only a
    // hint.
    return {200, verticalPadding * 2 + name.height() + lineSpacing + status.height()};
}

void HostRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Text and icon are cleared, so the style draws only the background and selection while this
    // delegate draws the content.
    background.text.clear();
    background.icon = QIcon();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const QColor textColor = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = textColor;
    // The status line uses the text colour at 65% opacity.
    secondary.setAlphaF(0.65f);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QFont nameF = nameFont(option.font);
    const QFont statusF = statusFont(option.font);
    const QFontMetrics nameMetrics(nameF);
    const QFontMetrics statusMetrics(statusF);

    const int textLeft = rect.left() + dotSize + spacing;
    const int nameTop = rect.top();
    // The dot sits level with the name line.
    const QColor dotColor = index.data(HostListModel::StatusColorRole).value<QColor>();
    painter->setPen(QPen(dotColor.darker(130), 1));
    painter->setBrush(dotColor);
    // Centres the 9 px dot vertically on the name line. The half-pixel offset and the size minus
    // one keep the 1 px pen inside the dot's box.
    painter->drawEllipse(QRectF(rect.left() + 0.5, nameTop + (nameMetrics.height() - dotSize) / 2.0 + 0.5,
                                dotSize - 1, dotSize - 1));

    // Both lines share this width and are elided on the right when they are longer.
    const int width = rect.right() - textLeft;
    painter->setFont(nameF);
    painter->setPen(textColor);
    painter->drawText(QRect(textLeft, nameTop, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    painter->setFont(statusF);
    painter->setPen(secondary);
    const int statusTop = nameTop + nameMetrics.height() + lineSpacing;
    painter->drawText(QRect(textLeft, statusTop, width, statusMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      statusMetrics.elidedText(index.data(HostListModel::StatusTextRole).toString(), Qt::ElideRight, width));
    painter->restore();
}
