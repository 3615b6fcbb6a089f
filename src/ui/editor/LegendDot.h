#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

/// One entry of the forwarding colour legend: a 10 x 10 circle in its colour, then its label.
class LegendDot : public QWidget
{
    Q_OBJECT

public:
    LegendDot(const QColor &color, const QString &label, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    QString label() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int dotSize = 10;
    QColor m_color;
    QLabel *m_label;
};
