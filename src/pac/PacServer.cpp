/*
 * Wraps a PacServerLoop. It holds the PAC text and a custom flag under m_lock, and hands the loop
 * a prebuilt HTTP response each time the text changes. start() and the connection queries forward
 * to the loop. setContent() and setCustom() emit their signals only after releasing the lock.
 */
#include "pac/PacServer.h"

#include "pac/PacGenerator.h"
#include "pac/PacServerLoop.h"

using namespace Qt::StringLiterals;

PacServer::PacServer(quint16 port, QObject *parent) : PacServer(port, PacServerOptions(), parent) {}

PacServer::PacServer(quint16 port, const PacServerOptions &options, QObject *parent)
    : QObject(parent),
      m_port(port),
      m_loop(std::make_unique<PacServerLoop>(
          PacServerLoop::Limits{options.idleTimeout, options.silentTimeout, std::max(1, options.maxConnections),
                                options.listenBacklog})),
      m_content(PacGenerator::fallbackPac)
{
    // The loop has an answer, the fallback PAC, before anything is generated.
    m_loop->setResponse(std::make_shared<const PacServerLoop::Response>(response(m_content)));
}

PacServer::~PacServer() = default;

bool PacServer::start()
{
    if (m_loop->isRunning())
        return true;
    m_errorString.clear();
    return m_loop->start(m_port, &m_errorString);
}

bool PacServer::isListening() const
{
    return m_loop->isRunning();
}

quint16 PacServer::port() const
{
    // While running, the port the loop actually listens on; otherwise the one requested.
    return m_loop->isRunning() ? m_loop->port() : m_port;
}

QString PacServer::url() const
{
    return u"http://127.0.0.1:"_s + QString::number(port()) + u"/proxy.pac"_s;
}

QString PacServer::content() const
{
    QMutexLocker locker(&m_lock);
    return m_content;
}

void PacServer::setContent(const QString &content)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_content == content)
            return;
    }
    // The answer bytes are built once per change here, not per request on the server thread.
    auto bytes = std::make_shared<const PacServerLoop::Response>(response(content));
    {
        QMutexLocker locker(&m_lock);
        // Checked again because another caller may have stored this text while the bytes were
        // built unlocked; the new bytes are then dropped and no signal is sent.
        if (m_content == content)
            return;
        m_content = content;
        m_loop->setResponse(std::move(bytes));
    }
    Q_EMIT contentChanged();
}

bool PacServer::isCustom() const
{
    QMutexLocker locker(&m_lock);
    return m_isCustom;
}

void PacServer::setCustom(bool custom)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_isCustom == custom)
            return;
        m_isCustom = custom;
    }
    Q_EMIT customChanged();
}

int PacServer::openConnectionCount() const
{
    return m_loop->connectionCount();
}

int PacServer::maxConnections() const
{
    return m_loop->maxConnections();
}

QByteArray PacServer::response(const QString &content)
{
    const QByteArray body = content.toUtf8();
    QByteArray bytes;
    bytes.reserve(body.size() + 128);
    bytes += "HTTP/1.1 200 OK\r\n"
             "Content-Type: application/x-ns-proxy-autoconfig\r\n"
             "Content-Length: ";
    // Content-Length counts UTF-8 bytes, not characters: "é" is one character but two bytes.
    bytes += QByteArray::number(body.size());
    bytes += "\r\nConnection: close\r\n\r\n";
    bytes += body;
    return bytes;
}
