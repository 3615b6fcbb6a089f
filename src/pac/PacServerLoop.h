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
        int maxConnections;
        int backlog;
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

    /// What every connection receives from now on; connections already answering keep theirs.
    void setResponse(std::shared_ptr<const QByteArray> response);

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
    void touch(Connection *connection);
    void unlink(Connection *connection);
    void expireIdleConnections();
    void pauseAccepting(std::chrono::milliseconds duration);
    void resumeAccepting();
    int pollTimeout() const;
    std::shared_ptr<const QByteArray> currentResponse();

    Limits m_limits;
    quint16 m_port = 0;
    int m_epoll = -1;
    int m_wakeup = -1;
    std::vector<int> m_listeners;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connectionCount{0};

    std::mutex m_responseLock;
    std::shared_ptr<const QByteArray> m_response;

    // Thread-side state: connections in order of last activity (oldest first), so the next
    // to time out is always the first.
    Connection *m_oldest = nullptr;
    Connection *m_newest = nullptr;
    std::vector<std::unique_ptr<Connection>> m_pool;
    std::vector<Connection *> m_free;
    std::vector<Connection *> m_closedThisRound;
    std::vector<char> m_readBuffer;
    bool m_acceptPaused = false;
    std::chrono::steady_clock::time_point m_resumeAcceptAt;
};
