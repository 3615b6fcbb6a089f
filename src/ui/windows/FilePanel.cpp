/*
 * Shows a modal open panel for a folder or a file and returns the chosen path. If setNextAnswer
 * was called, the next panel instead returns the stored answer once, without showing anything.
 * That answer lives in a function-static NextAnswer shared by chooseFolder and chooseFile, and the
 * first panel to use it clears it.
 */
#include "ui/windows/FilePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace {

struct NextAnswer
{
    // Kept apart from answer so that a stored Cancel (nullopt) can be told from no stored answer
    // at all.
    bool set = false;
    std::optional<QString> answer;
};

NextAnswer &nextAnswer()
{
    static NextAnswer next;
    return next;
}

std::optional<QString> run(QWidget *parent, const QString &title, const QString &message, bool folders)
{
    if (nextAnswer().set) {
        nextAnswer().set = false;
        // exchange returns the stored answer and leaves nullopt behind, so only the next call sees
        // it.
        return std::exchange(nextAnswer().answer, std::nullopt);
    }
    // The parent's top-level window is raised and activated before the modal panel opens over it.
    if (QWidget *window = parent ? parent->window() : nullptr) {
        window->raise();
        window->activateWindow();
    }
    // Qt's own panel, so the message can sit in it.
    QFileDialog dialog(parent, title, QDir::homePath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(folders ? QFileDialog::Directory : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ShowDirsOnly, folders);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The message is added only when the dialog's layout is a grid, as a full-width row below the
    // existing rows; otherwise no message is shown.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        auto *label = new QLabel(message, &dialog);
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // A cancelled dialog and an accepted one with no selection both give nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

namespace FilePanel {

void setNextAnswer(const std::optional<QString> &answer)
{
    nextAnswer() = {true, answer};
}

std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &message)
{
    return run(parent, title, message, true);
}

std::optional<QString> chooseFile(QWidget *parent, const QString &title, const QString &message)
{
    return run(parent, title, message, false);
}

} // namespace FilePanel
