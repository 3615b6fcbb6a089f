#pragma once

#include <QHash>
#include <QSet>
#include <QString>

/// One process holding a listening TCP socket, as the port probe saw it.
struct Listener
{
    qint32 pid = 0; // 0 when lsof gave none or an unreadable one
    QString command;

    bool operator==(const Listener &) const = default;
};

inline size_t qHash(const Listener &listener, size_t seed = 0)
{
    return qHashMulti(seed, listener.pid, listener.command);
}

/// Port number to the processes listening on it, whatever address they bound.
using ListenerMap = QHash<qint64, QSet<Listener>>;
