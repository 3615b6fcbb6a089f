#pragma once

#include <QColor>
#include <QWidget>

/// A container drawn as a rounded rectangle in a colour at 15 % opacity: the local and target
/// sides of a forwarding rule.
class TintedCell : public QWidget
{
    Q_OBJECT

public:
    explicit TintedCell(const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
