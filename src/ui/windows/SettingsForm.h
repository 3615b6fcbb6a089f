#pragma once

#include <QString>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

/// Building blocks of the settings panes: framed groups of rows, section headers, captions in
/// a smaller secondary text, as a grouped form shows them.
namespace SettingsForm {

/// A framed group added to `column`; rows go into the returned layout.
QVBoxLayout *group(QVBoxLayout *column, QWidget *parent);
/// A section header above a group.
QLabel *header(const QString &text, QVBoxLayout *column, QWidget *parent);
/// Small secondary text, wrapping; `markdown` renders `code` spans.
QLabel *caption(const QString &text, QWidget *parent, bool markdown = false);
/// Text in the secondary colour.
QLabel *secondary(const QString &text, QWidget *parent);
/// A row inside a group: the label at the leading side, then whatever the caller adds.
QHBoxLayout *row(QVBoxLayout *group, const QString &label, QWidget *parent, QLabel **labelOut = nullptr);
/// The secondary text colour of a widget's palette.
void makeSecondary(QWidget *widget);

} // namespace SettingsForm
