#include "pac/PacServerLoop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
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
// Answers from this size on are sent from a memory file; below it one send() from memory is
// as cheap.
constexpr qsizetype memoryFileThreshold = 64 * 1024;
// Descriptors left to the rest of the process (ssh pipes, files, the tool's own sockets).
constexpr rlim_t reservedDescriptors = 256;

// Idle connections cost one descriptor each, so the cap follows the descriptor limit, which is
// raised to the hard limit first: the usual soft limit of 1024 would otherwise be the cap.
int connectionCapWithinDescriptorLimit(int wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const rlim_t usable = limit.rlim_cur > 2 * reservedDescriptors ? limit.rlim_cur - reservedDescriptors
                                                                   : limit.rlim_cur / 2;
    return int(std::clamp<rlim_t>(usable, 1, rlim_t(std::max(1, wanted))));
}

// A sealed memory file holding the bytes, or -1 when the system offers none.
int sealedMemoryFile(const QByteArray &bytes)
{
    const int fd = ::memfd_create("ferrobay-pac", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += n;
    }
    // Sealed, nothing can change the bytes while connections are sending them.
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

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
    std::shared_ptr<const Response> response;
    qsizetype written = 0;
    Clock::time_point deadline;
    Connection *older = nullptr;
    Connection *newer = nullptr;
    Queue *queue = nullptr; // the queue it is linked into, if any
};

PacServerLoop::Response::Response(const QByteArray &bytes) : m_size(bytes.size())
{
    if (bytes.size() >= memoryFileThreshold)
        m_file = sealedMemoryFile(bytes);
    if (m_file < 0)
        m_memory = bytes;
}

PacServerLoop::Response::~Response()
{
    if (m_file >= 0)
        ::close(m_file);
}

PacServerLoop::PacServerLoop(Limits limits)
    : m_limits(limits), m_maxConnections(std::max(1, limits.maxConnections)), m_readBuffer(receiveSize)
{
}

PacServerLoop::~PacServerLoop()
{
    stop();
}

void PacServerLoop::setResponse(std::shared_ptr<const Response> response)
{
    std::lock_guard lock(m_responseLock);
    m_response = std::move(response);
}

std::shared_ptr<const PacServerLoop::Response> PacServerLoop::currentResponse()
{
    std::lock_guard lock(m_responseLock);
    return m_response;
}

bool PacServerLoop::start(quint16 port, QString *error)
{
    if (isRunning())
        return true;
    m_maxConnections = connectionCapWithinDescriptorLimit(m_limits.maxConnections);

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
        // sendfile() has no MSG_NOSIGNAL: a client that went away must not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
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

    while (m_silent.oldest)
        closeConnection(m_silent.oldest);
    while (m_answering.oldest)
        closeConnection(m_answering.oldest);
    m_free.insert(m_free.end(), m_closedThisRound.begin(), m_closedThisRound.end());
    m_closedThisRound.clear();
}

int PacServerLoop::pollTimeout() const
{
    std::optional<Clock::time_point> next;
    for (const Queue *queue : {&m_silent, &m_answering}) {
        if (queue->oldest && (!next || queue->oldest->deadline < *next))
            next = queue->oldest->deadline;
    }
    if (m_acceptPaused && !m_pausedForRoom && (!next || m_resumeAcceptAt < *next))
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
        // At the cap the connection silent the longest makes room: an idle or hostile client
        // cannot lock out the ones that ask and leave at once. One that is being answered is
        // never cut off; when every connection is, new ones wait in the backlog until one ends.
        if (!hasRoom() && !m_silent.oldest) {
            pauseAccepting({});
            return;
        }
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseAccepting(descriptorPause);
            return;
        }
        if (!hasRoom())
            closeConnection(m_silent.oldest);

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
    const Response &response = *connection->response;
    while (connection->written < response.size()) {
        const size_t left = size_t(response.size() - connection->written);
        ssize_t n;
        if (response.file() >= 0) {
            off_t offset = off_t(connection->written);
            n = ::sendfile(connection->fd, response.file(), &offset, left);
        } else {
            n = ::send(connection->fd, response.memory().constData() + connection->written, left, MSG_NOSIGNAL);
        }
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
    if (m_pausedForRoom)
        resumeAccepting();
}

bool PacServerLoop::hasRoom() const
{
    return m_connectionCount.load(std::memory_order_relaxed) < m_maxConnections;
}

void PacServerLoop::touch(Connection *connection)
{
    unlink(connection);
    // Each queue has one timeout, so appending keeps it ordered by deadline.
    const bool silent = connection->state == Connection::Waiting;
    Queue &queue = silent ? m_silent : m_answering;
    connection->deadline =
        Clock::now() + (silent ? std::min(m_limits.silentTimeout, m_limits.idleTimeout) : m_limits.idleTimeout);
    connection->older = queue.newest;
    connection->newer = nullptr;
    if (queue.newest)
        queue.newest->newer = connection;
    else
        queue.oldest = connection;
    queue.newest = connection;
    connection->queue = &queue;
}

void PacServerLoop::unlink(Connection *connection)
{
    Queue *queue = connection->queue;
    if (!queue)
        return;
    if (connection->older)
        connection->older->newer = connection->newer;
    else
        queue->oldest = connection->newer;
    if (connection->newer)
        connection->newer->older = connection->older;
    else
        queue->newest = connection->older;
    connection->older = connection->newer = nullptr;
    connection->queue = nullptr;
}

void PacServerLoop::expireIdleConnections()
{
    const auto now = Clock::now();
    for (Queue *queue : {&m_silent, &m_answering}) {
        while (queue->oldest && queue->oldest->deadline <= now)
            closeConnection(queue->oldest);
    }
}

// A zero duration pauses until a connection closes and makes room.
void PacServerLoop::pauseAccepting(std::chrono::milliseconds duration)
{
    if (m_acceptPaused)
        return;
    m_acceptPaused = true;
    m_pausedForRoom = duration.count() == 0;
    m_resumeAcceptAt = m_pausedForRoom ? Clock::time_point::max() : Clock::now() + duration;
    for (int fd : m_listeners) {
        epoll_event event{};
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &event);
    }
}

void PacServerLoop::resumeAccepting()
{
    m_acceptPaused = false;
    m_pausedForRoom = false;
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = firstListenerTag + i;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listeners[i], &event);
    }
}
