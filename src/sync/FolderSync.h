#pragma once

#include "model/SSHHost.h"

#include <QByteArray>
#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QSettings;
class QTimer;

/// Keeps the host list of several machines in step through one file in a shared folder: every
/// save is pushed there, and a change written by another machine is announced by
/// hostsReceived(). Also usable on its own, only to learn the folder and read its list.
class FolderSync : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView syncFileName{"ferrobay-sync.json"};

    /// Reads the folder from the settings store; does not start polling.
    explicit FolderSync(QSettings *settings,
                        std::chrono::milliseconds pollInterval = std::chrono::seconds(5),
                        QObject *parent = nullptr);
    ~FolderSync() override;

    /// The shared folder as a file URL; empty when sync is off.
    QUrl folderURL() const { return m_folderURL; }
    bool hasFolder() const { return !m_folderURL.isEmpty(); }
    /// The sync file inside the folder; empty when sync is off.
    QString syncFilePath() const;
    /// Reads and decodes the folder's host list once; nothing when sync is off or the file is
    /// missing, unreadable or not a complete host list.
    std::optional<QList<SSHHost>> readHosts() const;

    /// Turns sync on for a local folder and starts polling it. The caller pushes its own list
    /// right after; otherwise the first poll adopts whatever the folder holds.
    void setFolder(const QUrl &folder);
    /// Turns sync off; the folder's file stays where it is.
    void disable();
    /// Writes the list to the sync file (when a folder is set); failures are silent, the next
    /// push tries again.
    void push(const QList<SSHHost> &hosts);
    /// (Re)starts the repeating poll.
    void startPolling();
    bool isPolling() const { return m_pollTimer != nullptr; }
    /// One poll: reads the file in the background and, back on this object's thread,
    /// announces its list when it differs from what this instance last wrote or read. The
    /// timer calls it; callers may too. Returns false, starting nothing, when sync is off or
    /// a poll is still running.
    bool checkForExternalChange();

Q_SIGNALS:
    /// Another machine changed the list: the new list in file order, and its encoding as
    /// hosts.json holds it.
    void hostsReceived(const QList<SSHHost> &hosts, const QByteArray &encoded);
    /// Sync was turned on, moved to another folder or turned off.
    void folderChanged();
    /// A poll has ended, whether or not it found a change.
    void pollFinished();

private:
    struct PollResult;
    struct Mailbox;

    static PollResult poll(const QString &path, const QByteArray &lastHash);
    void onPollFinished(quint64 generation, const PollResult &result);
    void forgetFile();

    QSettings *m_settings;
    std::chrono::milliseconds m_pollInterval;
    QUrl m_folderURL;
    QTimer *m_pollTimer = nullptr;
    std::optional<QDateTime> m_lastModDate;
    // SHA-256 of the file's bytes as last written or read here. Modification times on shared
    // folders are coarse or preserved by the sync client, so equal dates alone do not mean
    // equal content.
    QByteArray m_lastHash;
    // Bumped by every push and folder change: a poll that began before one of them may have
    // read the file as it was before, and its result is dropped.
    quint64 m_generation = 0;
    bool m_pollRunning = false;
    std::shared_ptr<Mailbox> m_mailbox;
};
