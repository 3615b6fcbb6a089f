#include "platform/KeychainStore.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPromise>
#include <QSemaphore>
#include <QStringDecoder>
#include <QThread>

#include "platform/KeyringModule.h"

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

// QtKeychain's jobs are asynchronous: with the Secret Service backend they finish through the
// GLib main context of the thread that started them, so somebody's event loop has to turn
// while they run. Spinning a nested loop in the caller would deliver unrelated events (a
// process ending, a reconnect timer, a window closing) into the middle of the caller's work.
// Instead every job runs on one thread of its own, whose event loop turns the jobs, and a
// caller that needs the answer blocks on a semaphore: its own thread does nothing else while
// the keyring works, and nothing of it runs re-entrantly.

namespace {

using Password = std::optional<QString>;

// D-Bus gives up on an unanswered call after 25 s; a caller waits no longer than that.
constexpr int waitLimitMs = 25000;

QThread *keyringThread = nullptr;
QObject *jobAnchor = nullptr; // lives on keyringThread; jobs are started through it
// Waits that gave up on a job which has not finished yet. While there is one, callers do not
// wait at all: a hanging keyring costs one wait, not one per call.
std::atomic<int> overdueJobs{0};

void stopKeyringThread()
{
    keyringThread->quit();
    keyringThread->wait(2000);
}

// The keyring thread, started on first use; false once the application has shut it down.
bool keyringRunning()
{
    static const bool started = [] {
        keyringThread = new QThread;
        keyringThread->setObjectName(u"ferrobay-keyring"_s);
        jobAnchor = new QObject;
        jobAnchor->moveToThread(keyringThread);
        keyringThread->start();
        if (QCoreApplication::instance())
            qAddPostRoutine(stopKeyringThread);
        return true;
    }();
    return started && keyringThread->isRunning();
}

// The reason when no job could be started: the module did not load, or the application is
// shutting down.
const QString keyringMissing = u"the keyring module could not be loaded"_s;

// Starts a job on the keyring thread; `finished` runs there when it is done. False when the
// keyring thread is gone.
bool startJob(KeyringModule::Operation operation, const QString &account, const QString &password,
              KeyringModule::Finished finished)
{
    if (!keyringRunning())
        return false;
    QMetaObject::invokeMethod(jobAnchor, [operation, account, password, finished] {
        if (!KeyringModule::start(operation, QString(KeychainStore::service), account, password, finished))
            finished(false, {}, keyringMissing);
    }, Qt::QueuedConnection);
    return true;
}

// One result handed from the keyring thread to a waiting caller. `settled` is set by whichever
// side is done first: the job, or a caller that stopped waiting.
template <typename T>
struct Handover
{
    QSemaphore ready;
    std::atomic<bool> settled{false};
    T value{};
};

template <typename T>
void deliver(Handover<T> &handover, T value)
{
    handover.value = std::move(value);
    if (handover.settled.exchange(true))
        --overdueJobs; // the caller gave up on it
    else
        handover.ready.release();
}

template <typename T>
T await(Handover<T> &handover, bool started)
{
    if (!started)
        return T{};
    if (overdueJobs.load() == 0 && handover.ready.tryAcquire(1, waitLimitMs))
        return handover.value;
    ++overdueJobs;
    if (handover.settled.exchange(true)) {
        // The job finished after all, just now.
        --overdueJobs;
        handover.ready.acquire();
        return handover.value;
    }
    return T{};
}

Password passwordOf(bool ok, const QByteArray &data)
{
    if (!ok)
        return std::nullopt;
    // The item holds UTF-8 bytes; anything else is no password rather than a mangled one.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(data);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// A read's answer: the password, or the keyring's reason why it could not be read.
struct ReadAnswer
{
    Password password;
    QString error;
};

bool startRead(const QUuid &id, std::function<void(ReadAnswer)> done)
{
    const QString account = KeychainStore::account(id);
    return startJob(KeyringModule::Operation::Read, account, {},
                    [done](bool ok, const QByteArray &data, const QString &error) {
        done({passwordOf(ok, data), error});
    });
}

} // namespace

namespace KeychainStore {

QString account(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> load(const QUuid &id)
{
    auto handover = std::make_shared<Handover<Password>>();
    const bool started = startRead(id, [handover](ReadAnswer answer) { deliver(*handover, std::move(answer.password)); });
    return await(*handover, started);
}

void save(const QString &password, const QUuid &id)
{
    auto handover = std::make_shared<Handover<bool>>();
    const QString account = KeychainStore::account(id);
    const bool started = startJob(KeyringModule::Operation::Write, account, password,
                                  [handover](bool, const QByteArray &, const QString &) { deliver(*handover, true); });
    await(*handover, started);
}

void remove(const QUuid &id)
{
    auto handover = std::make_shared<Handover<bool>>();
    const QString account = KeychainStore::account(id);
    const bool started = startJob(KeyringModule::Operation::Delete, account, {},
                                  [handover](bool, const QByteArray &, const QString &) { deliver(*handover, true); });
    await(*handover, started);
}

void loadLater(const QUuid &id, QObject *context,
               std::function<void(const std::optional<QString> &password, const QString &error)> done)
{
    // The watcher lives on the caller's thread and goes with `context`; Qt guarantees that a
    // result arriving from the keyring thread after that is dropped, not delivered to freed memory.
    auto *watcher = new QFutureWatcher<ReadAnswer>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        const QFuture<ReadAnswer> future = watcher->future();
        watcher->deleteLater();
        const ReadAnswer answer = future.resultCount() > 0 ? future.result() : ReadAnswer{{}, keyringMissing};
        done(answer.password, answer.error);
    });
    auto promise = std::make_shared<QPromise<ReadAnswer>>();
    promise->start();
    watcher->setFuture(promise->future());
    // Should the job never start, the promise is dropped unfinished, which finishes the future
    // as cancelled: `done` then gets no password and the keyring's absence as the reason.
    startRead(id, [promise](ReadAnswer answer) {
        promise->addResult(std::move(answer));
        promise->finish();
    });
}

void loadLater(const QUuid &id, QObject *context, std::function<void(const std::optional<QString> &)> done)
{
    loadLater(id, context, [done = std::move(done)](const std::optional<QString> &password, const QString &) {
        done(password);
    });
}

void readLater(const QUuid &id, QObject *context, std::function<void(const Read &)> done)
{
    loadLater(id, context, [done = std::move(done)](const std::optional<QString> &password, const QString &error) {
        if (!error.isEmpty())
            done({Read::Failed, {}, error});
        else if (password)
            done({Read::Found, *password, {}});
        else
            done({});
    });
}

namespace {

// Starts a write or delete without waiting; `done` runs on the thread of `context` once the job
// has finished (or could not start).
void changeLater(KeyringModule::Operation operation, const QUuid &id, const QString &password, QObject *context,
                 std::function<void()> done)
{
    auto *watcher = new QFutureWatcher<bool>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done();
    });
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    watcher->setFuture(promise->future());
    // A job that never starts drops the promise unfinished, which finishes the future too.
    startJob(operation, account(id), password, [promise](bool ok, const QByteArray &, const QString &) {
        promise->addResult(ok);
        promise->finish();
    });
}

} // namespace

void saveLater(const QString &password, const QUuid &id, QObject *context, std::function<void()> done)
{
    changeLater(KeyringModule::Operation::Write, id, password, context, std::move(done));
}

void removeLater(const QUuid &id, QObject *context, std::function<void()> done)
{
    changeLater(KeyringModule::Operation::Delete, id, {}, context, std::move(done));
}

} // namespace KeychainStore
