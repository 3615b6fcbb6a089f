/*
 * Shows Qt file dialogs for choosing a file to open or a place to save, and returns the chosen
 * path, or an empty string when nothing was chosen. Both panels go through runPanel. It first
 * hands out any path queued by setNextFileName, oldest first, so a queued answer skips the dialog
 * completely.
 */
#include "ui/shell/FilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QQueue>

namespace {

QQueue<QString> &queuedAnswers()
{
    // A function-local static, created on first use and shared by every panel for the life of the
    // process.
    static QQueue<QString> answers;
    return answers;
}

QString runPanel(QFileDialog &dialog)
{
    // A queued answer is used up even when it is empty, and an empty one makes this panel report
    // Cancel.
    if (!queuedAnswers().isEmpty())
        return queuedAnswers().dequeue();
    // A rejected dialog and an accepted one with nothing selected both return an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

namespace FilePanels {

void setNextFileName(const QString &path)
{
    queuedAnswers().enqueue(path);
}

QString openFile(QWidget *parent, const QString &title, const QString &message)
{
    QFileDialog dialog(parent, title, QDir::homePath());
    // Qt's own panel, so the message can stand above the file list.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // When the dialog's layout is not a grid, the message is not shown at all.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        auto *label = new QLabel(message, &dialog);
        label->setObjectName(QStringLiteral("panelMessage"));
        // The label goes into a new row after the grid's existing rows and spans every column.
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return runPanel(dialog);
}

QString saveFile(QWidget *parent, const QString &title, const QString &proposedName)
{
    QFileDialog dialog(parent, title, QDir::homePath());
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(proposedName);
    return runPanel(dialog);
}

} // namespace FilePanels
