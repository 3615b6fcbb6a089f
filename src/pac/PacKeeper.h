#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

/// Keeps the PAC on disk (see PacCache) from a thread of its own, so that writing a few
/// megabytes never holds up the caller. Only the newest request counts: one that arrives while
/// another is being written replaces any still waiting. Every kept file pairs a PAC with the
/// inputs it came from, so the order in which requests land never pairs the wrong two.
class PacKeeper
{
public:
    explicit PacKeeper(QString filePath);
    /// Writes what is still waiting, then stops.
    ~PacKeeper();
    PacKeeper(const PacKeeper &) = delete;
    PacKeeper &operator=(const PacKeeper &) = delete;

    void keep(const QByteArray &hostsJson, const QString &exceptions, const QString &pac);

private:
    struct Request
    {
        QByteArray hostsJson;
        QString exceptions;
        QString pac;
    };

    void run();

    const QString m_filePath;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Request> m_waiting;
    bool m_stopping = false;
    std::thread m_thread; // started by the first request
};
