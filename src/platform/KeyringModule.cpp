#include "platform/KeyringModule.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMutex>

using namespace Qt::StringLiterals;

namespace {

FerrobayKeyringStart resolveEntry()
{
    // Beside the executable when installed; in the build tree for tests.
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + u"/ferrobay-keyring"_s;
    candidates << QStringLiteral(FERROBAY_MODULE_DIR) + u"/ferrobay-keyring"_s;
    for (const QString &candidate : candidates) {
        QLibrary library(candidate);
        if (auto entry = reinterpret_cast<FerrobayKeyringStart>(library.resolve("ferrobay_keyring_start")))
            return entry; // the library stays loaded: QLibrary never unloads on destruction
    }
    qWarning("ferrobay: the keyring module could not be loaded; passwords are unavailable");
    return nullptr;
}

} // namespace

namespace KeyringModule {

bool start(Operation operation, const QString &service, const QString &account,
           const QString &password, Finished finished)
{
    static QMutex lock;
    static FerrobayKeyringStart entry = nullptr;
    static bool tried = false;
    {
        QMutexLocker locker(&lock);
        if (!tried) {
            entry = resolveEntry();
            tried = true;
        }
    }
    if (!entry)
        return false;
    entry(int(operation), service, account, password, &finished);
    return true;
}

} // namespace KeyringModule
