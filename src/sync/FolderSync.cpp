#include "sync/FolderSync.h"

#include "platform/Settings.h"
#include "sync/Backup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>

namespace {

QByteArray contentHash(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

std::optional<QDateTime> modificationDate(const QString &path)
{
    const QDateTime date = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

// What one poll found, handed from the reading thread back to the object's thread.
struct FolderSync::PollResult
{
    bool readable = false;
    std::optional<QDateTime> date;
    QByteArray hash;
    std::optional<QList<SSHHost>> hosts; // only when the content is new and decodes
    QByteArray encoded;
};

// Lets a poll that outlives its FolderSync drop its result instead of delivering it to a
// deleted object.
struct FolderSync::Mailbox
{
    QMutex mutex;
    FolderSync *owner = nullptr;
};

FolderSync::FolderSync(QSettings *settings, std::chrono::milliseconds pollInterval, QObject *parent)
    : QObject(parent), m_settings(settings), m_pollInterval(pollInterval),
      m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->owner = this;
    const QString path = m_settings->value(Settings::syncFolderPath).toString();
    // A relative path would name a different folder for every working directory.
    if (!path.isEmpty() && QDir::isAbsolutePath(path))
        m_folderURL = QUrl::fromLocalFile(path);
}

FolderSync::~FolderSync()
{
    // A poll still reading (a share that stopped answering) is not waited for.
    const QMutexLocker lock(&m_mailbox->mutex);
    m_mailbox->owner = nullptr;
}

QString FolderSync::syncFilePath() const
{
    if (!hasFolder())
        return {};
    return QDir(m_folderURL.toLocalFile()).filePath(syncFileName);
}

std::optional<QList<SSHHost>> FolderSync::readHosts() const
{
    if (!hasFolder())
        return std::nullopt;
    return Backup::read(syncFilePath());
}

void FolderSync::setFolder(const QUrl &folder)
{
    const QString path = folder.toLocalFile();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return;
    m_folderURL = QUrl::fromLocalFile(QDir::cleanPath(path));
    m_settings->setValue(Settings::syncFolderPath, m_folderURL.toLocalFile());
    forgetFile();
    startPolling();
    Q_EMIT folderChanged();
}

void FolderSync::disable()
{
    delete m_pollTimer;
    m_pollTimer = nullptr;
    m_folderURL.clear();
    forgetFile();
    m_settings->remove(Settings::syncFolderPath);
    Q_EMIT folderChanged();
}

void FolderSync::forgetFile()
{
    ++m_generation;
    m_lastModDate.reset();
    m_lastHash.clear();
}

void FolderSync::push(const QList<SSHHost> &hosts)
{
    if (!hasFolder())
        return;
    ++m_generation;
    const QString path = syncFilePath();
    // Anyone with access to the shared folder could plant a link there; writing through it
    // would overwrite a file elsewhere. Replace the link itself instead.
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);

    const QByteArray bytes = Backup::encode(hosts);
    // The folder is never created here: a missing folder is usually an unmounted share.
    if (!Backup::writeBytes(path, bytes))
        return;
    // Remembering our own write keeps the next poll from adopting it. If another machine
    // replaced the file in between, its content differs from this hash and is still seen.
    m_lastModDate = modificationDate(path);
    m_lastHash = contentHash(bytes);
}

void FolderSync::startPolling()
{
    delete m_pollTimer;
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &FolderSync::checkForExternalChange);
    m_pollTimer->start(m_pollInterval);
}

bool FolderSync::checkForExternalChange()
{
    if (!hasFolder() || m_pollRunning)
        return false;
    m_pollRunning = true;
    // Reading a network or cloud folder can stall for seconds, and decoding a large list
    // takes a while: both happen away from the event loop.
    QThreadPool::globalInstance()->start(
        [path = syncFilePath(), lastHash = m_lastHash, generation = m_generation, mailbox = m_mailbox] {
            const PollResult result = poll(path, lastHash);
            const QMutexLocker lock(&mailbox->mutex);
            if (FolderSync *owner = mailbox->owner) {
                QMetaObject::invokeMethod(
                    owner, [owner, generation, result] { owner->onPollFinished(generation, result); },
                    Qt::QueuedConnection);
            }
        });
    return true;
}

FolderSync::PollResult FolderSync::poll(const QString &path, const QByteArray &lastHash)
{
    PollResult result;
    result.date = modificationDate(path);
    if (!result.date)
        return result;
    const auto bytes = Backup::readBytes(path);
    if (!bytes)
        return result;
    result.readable = true;
    result.hash = contentHash(*bytes);
    if (result.hash == lastHash)
        return result;
    result.hosts = Backup::decode(*bytes);
    if (result.hosts)
        result.encoded = Backup::encode(*result.hosts);
    return result;
}

void FolderSync::onPollFinished(quint64 generation, const PollResult &result)
{
    m_pollRunning = false;
    if (generation == m_generation && result.readable) {
        m_lastModDate = result.date;
        if (result.hash != m_lastHash) {
            // Recorded whether or not it decodes: a file that is half-written or broken is
            // tried again only once its content changes, and never adopted in part.
            m_lastHash = result.hash;
            if (result.hosts)
                Q_EMIT hostsReceived(*result.hosts, result.encoded);
        }
    }
    Q_EMIT pollFinished();
}
