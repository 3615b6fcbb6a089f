#pragma once

#include <QString>

#include <optional>

class QWidget;

/// The file panel that picks an ssh private key: titled "Select SSH Identity File", files only,
/// one file, opening in ~/.ssh. Tests queue the answer instead of a person.
namespace IdentityFileChooser {

/// The chosen file's full path, or nothing when the panel was cancelled.
std::optional<QString> choose(QWidget *parent);

/// The folder the panel opens in: ~/.ssh with the home folder expanded.
QString startDirectory();

/// Test seam: the next choose() shows no panel and answers this path (an empty path stands for
/// Cancel).
void setNextFileName(const QString &path);

} // namespace IdentityFileChooser
