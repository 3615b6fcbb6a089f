#pragma once

#include <QFunctionPointer>
#include <QString>

/// Finds the optional modules built beside the executable (the keyring, the sleep watcher), so
/// the libraries they pull in are mapped only by the modes that use them.
namespace ModuleLoader {

/// The exported function `symbol` of the module `name` ("ferrobay-keyring"), looked for beside
/// the running executable only; nullptr when no module provides it. A module, once loaded,
/// stays loaded.
QFunctionPointer resolve(const QString &name, const char *symbol);

} // namespace ModuleLoader
