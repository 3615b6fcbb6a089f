/*
 * Factory helpers that give the host editor one look: fixed accent colours, labels in the
 * palette's dimmed text role, caption lines in a smaller font, and form layouts with right-aligned
 * labels and 10-pixel spacing. caption() and formLabel() both start from secondaryLabel(), and
 * withCaption() stacks a control above its caption in a margin-free box.
 */
#include "EditorStyle.h"

#include <QFormLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace EditorStyle {

QColor bindGreen()
{
    return QColor::fromRgbF(0.25f, 0.72f, 0.30f);
}

QColor remoteAmber()
{
    return QColor::fromRgbF(0.92f, 0.72f, 0.22f);
}

QColor targetBlue()
{
    return QColor::fromRgbF(0.28f, 0.55f, 0.88f);
}

QColor warningOrange(const QWidget *onWidget)
{
    // Lightness runs from 0 to 255; a window colour of lightness 40, for example, counts as dark
    // and gets the brighter orange.
    const bool darkPanel = onWidget->palette().color(QPalette::Window).lightness() < 128;
    return darkPanel ? QColor(255, 159, 10) : QColor(196, 100, 0);
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The desktop's own dimmed text colour follows light and dark palettes.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void useCaptionFont(QWidget *widget)
{
    QFont font = widget->font();
    // Scales whatever size the widget has now, for example 13 points becomes 11.05.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget->setFont(font);
}

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = secondaryLabel(text, parent);
    useCaptionFont(label);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QWidget *withCaption(QWidget *control, const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(control);
    layout->addWidget(caption(text, box));
    return box;
}

QLabel *formLabel(const QString &text, QWidget *field, QWidget *parent)
{
    QLabel *label = secondaryLabel(text, parent);
    label->setBuddy(field);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QFormLayout *formLayout()
{
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Label and field stay on one line however narrow the form becomes.
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(10);
    return form;
}

} // namespace EditorStyle
