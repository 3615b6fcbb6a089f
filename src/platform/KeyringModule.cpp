/*
 * Resolves the keyring module's entry point once, on first use, and hands each job to it.
 */
#include "platform/KeyringModule.h"

#include "platform/ModuleLoader.h"

#include <QMutex>

using namespace Qt::StringLiterals;

namespace {

FerrobayKeyringStart resolveEntry()
{
    auto entry = reinterpret_cast<FerrobayKeyringStart>(
        ModuleLoader::resolve(u"ferrobay-keyring"_s, "ferrobay_keyring_start"));
    if (!entry)
        qWarning("ferrobay: the keyring module could not be loaded; passwords are unavailable");
    return entry;
}

} // namespace

namespace KeyringModule {

bool start(Operation operation, const QString &service, const QString &account,
           const QString &password, Finished finished)
{
    // The lock guards the one-time resolution across threads. tried keeps a failed load from being
    // retried and its warning from repeating.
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
    // Passed by pointer; the module copies the callback before this call returns.
    entry(int(operation), service, account, password, &finished);
    return true;
}

} // namespace KeyringModule
