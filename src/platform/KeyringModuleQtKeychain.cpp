// The keyring module: QtKeychain jobs behind the one entry point of KeyringModule.h.
#include "platform/KeyringModule.h"

#include <qt6keychain/keychain.h>

namespace {

template <typename Job>
Job *prepare(const QString &service, const QString &account)
{
    auto *job = new Job(service);
    // The job deletes itself after it finishes.
    job->setAutoDelete(true);
    // Never a plain-text copy in a settings file when no keyring answers.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

} // namespace

// Unmangled C name, so it can be found with the string "ferrobay_keyring_start".
extern "C" Q_DECL_EXPORT void ferrobay_keyring_start(int operation, const QString &service,
                                                     const QString &account, const QString &password,
                                                     KeyringModule::Finished *finished)
{
    QKeychain::Job *job = nullptr;
    switch (KeyringModule::Operation(operation)) {
    case KeyringModule::Operation::Read:
        job = prepare<QKeychain::ReadPasswordJob>(service, account);
        break;
    case KeyringModule::Operation::Write: {
        auto *write = prepare<QKeychain::WritePasswordJob>(service, account);
        write->setTextData(password);
        job = write;
        break;
    }
    case KeyringModule::Operation::Delete:
        job = prepare<QKeychain::DeletePasswordJob>(service, account);
        break;
    }
    // The callback is copied because the pointer refers to the caller's local. With the job as
    // context, the connection goes when the job is deleted.
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = *finished] {
        // Only a read carries data; writes and deletes report empty bytes.
        const auto *read = qobject_cast<const QKeychain::ReadPasswordJob *>(job);
        const QKeychain::Error error = job->error();
        QString reason;
        // A missing entry gives ok false with no reason, which callers take as no password.
        if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
            reason = job->errorString();
            if (reason.isEmpty())
                reason = QStringLiteral("keyring error %1").arg(int(error));
        }
        done(error == QKeychain::NoError, read ? read->binaryData() : QByteArray(), reason);
    });
    // Its finished signal arrives through the event loop of the thread that started it.
    job->start();
}
