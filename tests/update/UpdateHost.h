#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

/// Plays the update host in tests: a tiny HTTP/1.1 server on a free loopback port that answers
/// GET requests from a table of paths. Unknown paths get 404.
class UpdateHost : public QObject
{
    Q_OBJECT

public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        bool hang = false; // accept the request and never answer
        bool unannounced = false; // no Content-Length: the body ends when the connection closes
    };

    UpdateHost();

    QString url(const QString &path) const;
    void serve(const QString &path, const Response &response);
    void serve(const QString &path, const QByteArray &body) { serve(path, Response{200, body, false}); }
    int hits(const QString &path) const { return m_hits.value(path); }

private:
    void onReadyRead(class QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    QHash<QString, int> m_hits;
};
