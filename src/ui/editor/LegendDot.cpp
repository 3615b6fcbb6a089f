/*
 * Draws one legend entry. The label sits in a horizontal layout whose left margin is kept free,
 * and paintEvent fills an outline-free circle of dotSize, vertically centred, in that margin.
 */
#include "LegendDot.h"

#include "EditorStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

LegendDot::LegendDot(const QColor &color, const QString &label, QWidget *parent)
    : QWidget(parent), m_color(color), m_label(EditorStyle::secondaryLabel(label, this))
{
    EditorStyle::useCaptionFont(m_label);
    auto *layout = new QHBoxLayout(this);
    // The dot is painted into the left margin.
    layout->setContentsMargins(dotSize + 5, 0, 0, 0);
    layout->addWidget(m_label);
    setAccessibleName(label);
}

QString LegendDot::label() const
{
    return m_label->text();
}

void LegendDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // In a 20-pixel-tall widget, top is (20 - 10) / 2.0 = 5, so the dot covers rows 5 to 15.
    const qreal top = (height() - dotSize) / 2.0;
    painter.drawEllipse(QRectF(0, top, dotSize, dotSize));
}
