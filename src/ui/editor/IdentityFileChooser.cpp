/*
 * Picks one SSH private key file. choose() takes a path queued by setNextFileName if one is
 * waiting; otherwise it asks through a file dialog opened in startDirectory(). It turns any
 * non-empty answer into an absolute path.
 */
#include "IdentityFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <utility>

using namespace Qt::StringLiterals;

namespace IdentityFileChooser {

namespace {
std::optional<QString> nextFileName;
}

QString startDirectory()
{
    return QDir::homePath() + u"/.ssh"_s;
}

void setNextFileName(const QString &path)
{
    nextFileName = path;
}

std::optional<QString> choose(QWidget *parent)
{
    QString path;
    if (nextFileName) {
        // std::exchange empties the queue as it reads it, so each queued path answers exactly one
        // choose() call.
        path = *std::exchange(nextFileName, std::nullopt);
    } else {
        // getOpenFileName: files only, no folders, a single file.
        path = QFileDialog::getOpenFileName(parent, QObject::tr("Select SSH Identity File"),
                                            startDirectory());
    }
    if (path.isEmpty())
        return std::nullopt;
    return QFileInfo(path).absoluteFilePath();
}

} // namespace IdentityFileChooser
