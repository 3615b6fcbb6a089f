#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// The PAC server's network side: listening sockets on the loopback interface and one thread
/// that answers every connection with prepared response bytes. It never touches Qt objects,
/// so PAC answers keep flowing while the main thread is busy.
class PacServerLoop
{
public:
    struct Limits
    {
        std::chrono::milliseconds idleTimeout;
        std::chrono::milliseconds silentTimeout;
        int maxConnections;
        int backlog;
    };

    /// Prepared answer bytes. Large ones live in a sealed memory file that the kernel sends
    /// straight to the socket, so serving them copies nothing through this process.
    class Response
    {
    public:
        explicit Response(const QByteArray &bytes);
        ~Response();
        Response(const Response &) = delete;
        Response &operator=(const Response &) = delete;

        qsizetype size() const { return m_size; }
        /// The memory file, or -1 when the bytes are kept in memory().
        int file() const { return m_file; }
        const QByteArray &memory() const { return m_memory; }

    private:
        QByteArray m_memory;
        int m_file = -1;
        qsizetype m_size = 0;
    };

    explicit PacServerLoop(Limits limits);
    ~PacServerLoop();
    PacServerLoop(const PacServerLoop &) = delete;
    PacServerLoop &operator=(const PacServerLoop &) = delete;

    /// Binds 127.0.0.1 (required) and ::1 (when the system has IPv6) on `port`, 0 meaning a
    /// free port, and starts the thread. False, with `error` set, when 127.0.0.1 cannot be bound.
    bool start(quint16 port, QString *error);
    /// Stops the thread and closes every socket.
    void stop();

    bool isRunning() const { return m_thread.joinable(); }
    quint16 port() const { return m_port; }
    bool listensOnIpv6() const { return m_listeners.size() > 1; }
    /// Connections accepted and not yet closed.
    int connectionCount() const { return m_connectionCount.load(std::memory_order_relaxed); }
    /// The cap in force once started: the one asked for, lowered to fit the descriptor limit.
    int maxConnections() const { return m_maxConnections; }

    /// What every connection receives from now on; connections already answering keep theirs.
    void setResponse(std::shared_ptr<const Response> response);

private:
    struct Connection;

    void run();
    void acceptConnections(int listener);
    void onConnectionEvent(Connection *connection, quint32 events);
    void respond(Connection *connection, ssize_t received);
    void writeResponse(Connection *connection);
    /// Reads and drops what the client sent; true once it closed, failed or sent too much.
    bool drain(Connection *connection);
    void watch(Connection *connection, quint32 events);
    void closeConnection(Connection *connection);
    struct Queue
    {
        Connection *oldest = nullptr;
        Connection *newest = nullptr;
    };
    void touch(Connection *connection);
    void unlink(Connection *connection);
    bool hasRoom() const;
    void expireIdleConnections();
    void pauseAccepting(std::chrono::milliseconds duration);
    void resumeAccepting();
    int pollTimeout() const;
    std::shared_ptr<const Response> currentResponse();

    Limits m_limits;
    quint16 m_port = 0;
    int m_epoll = -1;
    int m_wakeup = -1;
    std::vector<int> m_listeners;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connectionCount{0};
    int m_maxConnections = 0;

    std::mutex m_responseLock;
    std::shared_ptr<const Response> m_response;

    // Thread-side state: two queues in order of last activity (oldest first), so the next to
    // time out is always the first of one. Connections that have sent nothing yet wait in
    // `m_silent` under the short timeout and are the only ones evicted for room; those being
    // answered (or draining after the answer) are in `m_answering`.
    Queue m_silent;
    Queue m_answering;
    std::vector<std::unique_ptr<Connection>> m_pool;
    std::vector<Connection *> m_free;
    std::vector<Connection *> m_closedThisRound;
    std::vector<char> m_readBuffer;
    bool m_acceptPaused = false;
    bool m_pausedForRoom = false;
    std::chrono::steady_clock::time_point m_resumeAcceptAt;
};
