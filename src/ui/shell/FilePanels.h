#pragma once

#include <QString>

class QWidget;

/// The open and save panels of the imports and the export. Tests queue the answer of the next
/// panel instead of clicking through a real one.
namespace FilePanels {

/// The path (empty: Cancel) that the next panel returns without being shown.
void setNextFileName(const QString &path);

/// A file to read; empty when cancelled. The message is shown above the file list.
QString openFile(QWidget *parent, const QString &title, const QString &message);
/// Where to write; empty when cancelled.
QString saveFile(QWidget *parent, const QString &title, const QString &proposedName);

} // namespace FilePanels
