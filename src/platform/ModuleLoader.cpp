#include "platform/ModuleLoader.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

namespace ModuleLoader {

QFunctionPointer resolve(const QString &name, const char *symbol)
{
    // Beside the executable when installed; in the build tree for tests.
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + u'/' + name;
    candidates << QStringLiteral(FERROBAY_MODULE_DIR) + u'/' + name;
    for (const QString &candidate : candidates) {
        QLibrary library(candidate);
        if (QFunctionPointer entry = library.resolve(symbol))
            return entry; // QLibrary never unloads on destruction
    }
    return nullptr;
}

} // namespace ModuleLoader
