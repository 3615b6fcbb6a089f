#include "pac/PacServerLoop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

// epoll tags below any pointer value: the wake-up descriptor and the listeners.
constexpr quint64 wakeupTag = 1;
constexpr quint64 firstListenerTag = 2;

constexpr qsizetype receiveSize = 65536;
// After answering, what the client still sends is read and dropped (closing a socket with
// unread data sends a reset, which can make the client discard the answer), but only this much.
constexpr qsizetype drainLimit = 1 << 20;
// When the process runs out of descriptors, accepting pauses briefly instead of spinning.
constexpr std::chrono::milliseconds descriptorPause{100};

QString errnoText(const char *what)
{
    return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

int openListener(int family, quint16 port, int backlog)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int rc;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } else {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        rc = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    if (rc < 0 || ::listen(fd, backlog) < 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

quint16 boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) < 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
}

} // namespace

struct PacServerLoop::Connection
{
    int fd = -1;
    enum State { Waiting, Answering, Lingering };
    State state = Waiting;
    bool drainBeforeClose = true;
    qsizetype drained = 0;
    bool watched = false; // registered with epoll
    std::shared_ptr<const QByteArray> response;
    qsizetype written = 0;
    Clock::time_point deadline;
    Connection *older = nullptr;
    Connection *newer = nullptr;
    bool linked = false;
};

PacServerLoop::PacServerLoop(Limits limits) : m_limits(limits), m_readBuffer(receiveSize) {}

PacServerLoop::~PacServerLoop()
{
    stop();
}

void PacServerLoop::setResponse(std::shared_ptr<const QByteArray> response)
{
    std::lock_guard lock(m_responseLock);
    m_response = std::move(response);
}

std::shared_ptr<const QByteArray> PacServerLoop::currentResponse()
{
    std::lock_guard lock(m_responseLock);
    return m_response;
}

bool PacServerLoop::start(quint16 port, QString *error)
{
    if (isRunning())
        return true;

    // With a free port requested, 127.0.0.1 picks it and ::1 must get the same one; when that
    // one is taken on ::1, try another.
    const int attempts = port == 0 ? 16 : 1;
    for (int attempt = 0; attempt < attempts && m_listeners.empty(); ++attempt) {
        const int v4 = openListener(AF_INET, port, m_limits.backlog);
        if (v4 < 0) {
            if (error)
                *error = errnoText("cannot listen on 127.0.0.1");
            return false;
        }
        const quint16 actual = boundPort(v4);
        const int v6 = openListener(AF_INET6, actual, m_limits.backlog);
        if (v6 < 0 && errno == EADDRINUSE && port == 0 && attempt + 1 < attempts) {
            ::close(v4);
            continue;
        }
        m_listeners.push_back(v4);
        if (v6 >= 0)
            m_listeners.push_back(v6);
        m_port = actual;
    }

    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeup = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wakeup < 0) {
        if (error)
            *error = errnoText("cannot set up the PAC server");
        stop();
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = wakeupTag;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeup, &event);
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        event.data.u64 = firstListenerTag + i;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listeners[i], &event);
    }

    m_stopping = false;
    m_thread = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "pac-server");
        run();
    });
    return true;
}

void PacServerLoop::stop()
{
    if (m_thread.joinable()) {
        m_stopping = true;
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeup, &one, sizeof one);
        m_thread.join();
    }
    for (int fd : m_listeners)
        ::close(fd);
    m_listeners.clear();
    if (m_wakeup >= 0)
        ::close(m_wakeup);
    if (m_epoll >= 0)
        ::close(m_epoll);
    m_wakeup = m_epoll = -1;
}

void PacServerLoop::run()
{
    std::vector<epoll_event> events(256);
    while (!m_stopping) {
        const int count = ::epoll_wait(m_epoll, events.data(), int(events.size()), pollTimeout());
        if (count < 0 && errno != EINTR)
            break;
        for (int i = 0; i < count; ++i) {
            const quint64 tag = events[i].data.u64;
            if (tag == wakeupTag) {
                quint64 value;
                [[maybe_unused]] const ssize_t n = ::read(m_wakeup, &value, sizeof value);
            } else if (tag >= firstListenerTag && tag < firstListenerTag + m_listeners.size()) {
                acceptConnections(m_listeners[tag - firstListenerTag]);
            } else {
                auto *connection = reinterpret_cast<Connection *>(events[i].data.ptr);
                if (connection->fd >= 0)
                    onConnectionEvent(connection, events[i].events);
            }
        }
        // A closed connection's record is reused only after the whole batch, so a later event
        // of the batch can never reach a new connection through the old record.
        for (Connection *connection : m_closedThisRound)
            m_free.push_back(connection);
        m_closedThisRound.clear();

        expireIdleConnections();
        if (m_acceptPaused && Clock::now() >= m_resumeAcceptAt)
            resumeAccepting();
    }

    while (m_oldest)
        closeConnection(m_oldest);
    m_free.insert(m_free.end(), m_closedThisRound.begin(), m_closedThisRound.end());
    m_closedThisRound.clear();
}

int PacServerLoop::pollTimeout() const
{
    std::optional<Clock::time_point> next;
    if (m_oldest)
        next = m_oldest->deadline;
    if (m_acceptPaused && (!next || m_resumeAcceptAt < *next))
        next = m_resumeAcceptAt;
    if (!next)
        return -1;
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return int(std::clamp<qint64>(remaining, 0, 60'000));
}

void PacServerLoop::acceptConnections(int listener)
{
    // A bounded batch per wake-up keeps the other listener and open connections served.
    for (int i = 0; i < 64; ++i) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseAccepting(descriptorPause);
            return;
        }
        // At the cap the connection idle the longest makes room: an idle or hostile client
        // cannot lock out the ones that ask and leave at once.
        if (m_connectionCount.load(std::memory_order_relaxed) >= m_limits.maxConnections && m_oldest)
            closeConnection(m_oldest);

        Connection *connection;
        if (!m_free.empty()) {
            connection = m_free.back();
            m_free.pop_back();
        } else {
            m_pool.push_back(std::make_unique<Connection>());
            connection = m_pool.back().get();
        }
        *connection = Connection{};
        connection->fd = fd;
        m_connectionCount.fetch_add(1, std::memory_order_relaxed);

        // Most clients send their request right after connecting; answering it here saves a
        // round through epoll.
        const ssize_t n = ::recv(fd, m_readBuffer.data(), m_readBuffer.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            watch(connection, EPOLLIN | EPOLLRDHUP);
        else
            respond(connection, n);
    }
}

void PacServerLoop::onConnectionEvent(Connection *connection, quint32 events)
{
    switch (connection->state) {
    case Connection::Waiting: {
        // Whatever the receive brings, data, the end of the client's sending side or an error,
        // is the signal to answer. Nothing at all means keep waiting.
        const ssize_t n = ::recv(connection->fd, m_readBuffer.data(), m_readBuffer.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        respond(connection, n);
        break;
    }
    case Connection::Answering:
        if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
            writeResponse(connection);
        break;
    case Connection::Lingering:
        if (drain(connection))
            closeConnection(connection);
        break;
    }
}

void PacServerLoop::respond(Connection *connection, ssize_t received)
{
    // Reading what follows costs a system call per request, so it is skipped when nothing more
    // can come: after the end of the stream or an error, and after a read that ended with the
    // blank line closing a request's head (unless it filled the buffer).
    const char *end = m_readBuffer.data() + received;
    connection->drainBeforeClose = received > 0
        && (received >= ssize_t(m_readBuffer.size()) || received < 4 || std::memcmp(end - 4, "\r\n\r\n", 4) != 0);
    connection->state = Connection::Answering;
    connection->response = currentResponse();
    connection->written = 0;
    writeResponse(connection);
}

void PacServerLoop::writeResponse(Connection *connection)
{
    const QByteArray &bytes = *connection->response;
    while (connection->written < bytes.size()) {
        const ssize_t n = ::send(connection->fd, bytes.constData() + connection->written,
                                 size_t(bytes.size() - connection->written), MSG_NOSIGNAL);
        if (n > 0) {
            connection->written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            watch(connection, EPOLLOUT);
        else
            closeConnection(connection);
        return;
    }

    if (!connection->drainBeforeClose || drain(connection)) {
        closeConnection(connection);
        return;
    }
    // The rest of a request that came in pieces may still be on its way: close the sending
    // side, so the client sees the end of the answer, and read until it closes its own (or
    // the idle timeout strikes).
    connection->response.reset();
    connection->state = Connection::Lingering;
    ::shutdown(connection->fd, SHUT_WR);
    watch(connection, EPOLLIN | EPOLLRDHUP);
}

bool PacServerLoop::drain(Connection *connection)
{
    while (connection->drained < drainLimit) {
        const ssize_t n = ::recv(connection->fd, m_readBuffer.data(), m_readBuffer.size(), 0);
        if (n > 0) {
            connection->drained += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    return true;
}

void PacServerLoop::watch(Connection *connection, quint32 events)
{
    touch(connection);
    epoll_event event{};
    event.events = events;
    event.data.ptr = connection;
    if (::epoll_ctl(m_epoll, connection->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection->fd, &event) < 0)
        closeConnection(connection);
    else
        connection->watched = true;
}

void PacServerLoop::closeConnection(Connection *connection)
{
    if (connection->fd < 0)
        return;
    unlink(connection);
    // Closing also removes the descriptor from epoll.
    ::close(connection->fd);
    connection->fd = -1;
    connection->response.reset();
    m_connectionCount.fetch_sub(1, std::memory_order_relaxed);
    m_closedThisRound.push_back(connection);
}

void PacServerLoop::touch(Connection *connection)
{
    unlink(connection);
    connection->deadline = Clock::now() + m_limits.idleTimeout;
    connection->older = m_newest;
    connection->newer = nullptr;
    if (m_newest)
        m_newest->newer = connection;
    else
        m_oldest = connection;
    m_newest = connection;
    connection->linked = true;
}

void PacServerLoop::unlink(Connection *connection)
{
    if (!connection->linked)
        return;
    if (connection->older)
        connection->older->newer = connection->newer;
    else
        m_oldest = connection->newer;
    if (connection->newer)
        connection->newer->older = connection->older;
    else
        m_newest = connection->older;
    connection->older = connection->newer = nullptr;
    connection->linked = false;
}

void PacServerLoop::expireIdleConnections()
{
    const auto now = Clock::now();
    while (m_oldest && m_oldest->deadline <= now)
        closeConnection(m_oldest);
}

void PacServerLoop::pauseAccepting(std::chrono::milliseconds duration)
{
    if (m_acceptPaused)
        return;
    m_acceptPaused = true;
    m_resumeAcceptAt = Clock::now() + duration;
    for (int fd : m_listeners) {
        epoll_event event{};
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &event);
    }
}

void PacServerLoop::resumeAccepting()
{
    m_acceptPaused = false;
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = firstListenerTag + i;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listeners[i], &event);
    }
}
