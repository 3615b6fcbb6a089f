#pragma once

#include <QColor>
#include <QString>

class QFormLayout;
class QLabel;
class QWidget;

/// Shared looks of the host editor: the named colours, caption and secondary text, form grids.
namespace EditorStyle {

/// Local side of a rule, legend "This Computer".
QColor bindGreen();
/// Legend "Remote Side".
QColor remoteAmber();
/// Target side of a rule, legend "Target Host".
QColor targetBlue();
/// Port-conflict lines; a darker orange on light panels so the text stays readable.
QColor warningOrange(const QWidget *onWidget);

/// A label in the secondary text colour of the desktop palette.
QLabel *secondaryLabel(const QString &text, QWidget *parent = nullptr);
/// A small explanatory line under a control (caption size, secondary colour, wraps).
QLabel *caption(const QString &text, QWidget *parent = nullptr);
/// A control with a caption line under it, as one field of a form.
QWidget *withCaption(QWidget *control, const QString &text, QWidget *parent = nullptr);
/// Makes a widget's font the caption size.
void useCaptionFont(QWidget *widget);
/// A label-column entry of a form row: secondary colour, trailing-aligned, buddy of `field`.
QLabel *formLabel(const QString &text, QWidget *field, QWidget *parent = nullptr);
/// A two-column grid whose labels sit right-aligned in front of their controls.
QFormLayout *formLayout();

} // namespace EditorStyle
