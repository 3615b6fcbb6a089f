#include "sync/FolderSync.h"

#include "sync/Backup.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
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

FolderSync::FolderSync(QSettings *settings, std::chrono::milliseconds pollInterval, QObject *parent)
    : QObject(parent), m_settings(settings), m_pollInterval(pollInterval)
{
    const QString path = m_settings->value(Settings::syncFolderPath).toString();
    // A relative path would name a different folder for every working directory.
    if (!path.isEmpty() && QDir::isAbsolutePath(path))
        m_folderURL = QUrl::fromLocalFile(path);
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
    m_lastModDate.reset();
    m_lastHash.clear();
}

void FolderSync::push(const QList<SSHHost> &hosts)
{
    if (!hasFolder())
        return;
    const QString path = syncFilePath();
    // Anyone with access to the shared folder could plant a link there; writing through it
    // would overwrite a file elsewhere. Replace the link itself instead.
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);

    const QByteArray bytes = Backup::encode(hosts);
    QSaveFile file(path);
    // The folder is never created here: a missing folder is usually an unmounted share.
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(bytes);
    if (!file.commit())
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

void FolderSync::checkForExternalChange()
{
    if (!hasFolder())
        return;
    const QString path = syncFilePath();
    const auto date = modificationDate(path);
    if (!date)
        return;
    const auto bytes = Backup::readBytes(path);
    if (!bytes)
        return;
    const QByteArray hash = contentHash(*bytes);
    m_lastModDate = date;
    if (hash == m_lastHash)
        return;
    // Recorded before decoding: a file that is half-written or broken is tried again only
    // once its content changes, and never adopted in part.
    m_lastHash = hash;
    if (auto hosts = Backup::decode(*bytes))
        Q_EMIT hostsReceived(*hosts);
}
