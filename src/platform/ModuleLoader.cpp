#include "platform/ModuleLoader.h"

#include <QFileInfo>
#include <QLibrary>

namespace ModuleLoader {

QFunctionPointer resolve(const QString &name, const char *symbol)
{
    // Only beside the running executable: an installed Ferrobay never loads a module from
    // wherever it happened to be built.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QLibrary library(QFileInfo(executable).absolutePath() + u'/' + name);
    return library.resolve(symbol); // QLibrary never unloads on destruction
}

} // namespace ModuleLoader
