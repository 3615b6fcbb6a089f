#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One line each way: a later start sends the request, the running one confirms.
constexpr char showRequest[] = "show\n";
constexpr char confirmation[] = "ok\n";
constexpr qsizetype maxRequestLength = 64;

// The runtime folder is private to the user; when there is none, the shared temporary folder
// stands in, so the names carry the user id.
QString baseName()
{
    return u"ferrobay-"_s + QString::number(::getuid());
}

// One attempt: connects, sends the request and waits for the confirmation until `deadline`.
bool askOnce(const QByteArray &path, const QDeadlineTimer &deadline)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, path.constData(), path.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool confirmed = false;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0
        && ::send(fd, showRequest, sizeof(showRequest) - 1, MSG_NOSIGNAL) == qsizetype(sizeof(showRequest) - 1)) {
        QByteArray answer;
        while (!deadline.hasExpired() && !answer.contains('\n')) {
            pollfd waiting = {fd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, int(std::max<qint64>(1, deadline.remainingTime())));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            char buffer[16];
            const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            answer.append(buffer, got);
        }
        confirmed = answer == confirmation;
    }
    ::close(fd);
    return confirmed;
}

} // namespace

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent),
      m_lockFilePath(directory + u'/' + baseName() + u".lock"_s),
      m_socketPath(directory + u'/' + baseName() + u".sock"_s)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        // The socket file goes with the server; a later start then finds neither.
        m_server->close();
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool SingleInstance::acquire()
{
    if (m_lockFd >= 0)
        return true;
    // Close-on-exec: an ssh child that outlived Ferrobay must not keep holding the lock.
    const int fd = ::open(QFile::encodeName(m_lockFilePath).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    m_lockFd = fd;
    return true;
}

bool SingleInstance::listen()
{
    if (m_lockFd < 0)
        return false;
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // With the lock held, a socket file left there belongs to an instance that has ended.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > maxRequestLength)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(maxRequestLength);
                if (line == showRequest) {
                    socket->write(confirmation);
                    socket->flush();
                    Q_EMIT showMainWindowRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::requestShowMainWindow(std::chrono::milliseconds timeout) const
{
    const QByteArray path = QFile::encodeName(m_socketPath);
    const QDeadlineTimer deadline(timeout);
    // The running instance may have taken the lock a moment ago and not be listening yet.
    while (!askOnce(path, deadline)) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
