/*
 * Serves canned HTTP responses on a loopback port and counts requests per path. The constructor
 * takes over each accepted socket and sends its reads to onReadyRead. onReadyRead waits for the
 * blank line that ends the headers, then answers from m_routes, or not at all for a hanging route.
 */
#include "UpdateHost.h"

#include <QTcpSocket>

using namespace Qt::StringLiterals;

UpdateHost::UpdateHost()
{
    // Port 0 lets the system pick a free port, and url() reads it back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString UpdateHost::url(const QString &path) const
{
    return u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(path);
}

void UpdateHost::serve(const QString &path, const Response &response)
{
    m_routes.insert(path, response);
}

void UpdateHost::onReadyRead(QTcpSocket *socket)
{
    // A request can arrive over several readyRead signals, so its bytes build up in a property on
    // the socket until the header end appears.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = words.size() >= 2 ? QString::fromLatin1(words.at(1)) : QString();
    // The request is counted before the hang check, so a request that never gets an answer still
    // shows in hits().
    ++m_hits[path];
    const Response response = m_routes.value(path, Response{404, "not here", false});
    if (response.hang)
        return;
    const QByteArray length =
        response.unannounced ? QByteArray() : "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    socket->write("HTTP/1.1 " + QByteArray::number(response.status) + " Whatever\r\n" + length
                  + "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
    socket->write(response.body);
    socket->disconnectFromHost();
}
