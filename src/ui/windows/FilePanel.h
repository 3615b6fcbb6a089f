#pragma once

#include <QString>

#include <optional>

class QWidget;

/// The open panels of the settings window. Tests answer the next panel instead of a person.
namespace FilePanel {

/// The next panel returns this at once without showing anything: a path, or nothing for Cancel.
void setNextAnswer(const std::optional<QString> &answer);

/// A folder, chosen in a modal panel that may create folders; nothing when cancelled.
std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &message);

/// Any file, chosen in a modal panel; nothing when cancelled.
std::optional<QString> chooseFile(QWidget *parent, const QString &title, const QString &message);

} // namespace FilePanel
