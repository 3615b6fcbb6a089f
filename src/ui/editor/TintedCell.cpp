/*
 * Fills its whole rect with a rounded rectangle of 4-pixel corners, in its colour at alpha 0.15
 * with no outline.
 */
#include "TintedCell.h"

#include <QPainter>

TintedCell::TintedCell(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
}

void TintedCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(0.15f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}
