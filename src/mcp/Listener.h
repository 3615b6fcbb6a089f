#pragma once

#include <QHash>
#include <QList>
#include <QString>

/// One process holding a listening TCP socket, as the port probe saw it.
struct Listener
{
    qint32 pid = 0; // 0 when lsof gave none or an unreadable one
    QString command;

    bool operator==(const Listener &) const = default;
};

/// Port number to the processes listening on it, whatever address they bound, each once.
using ListenerMap = QHash<qint64, QList<Listener>>;

/// Notes that `listener` listens on `port`, unless already noted (a process with the port open
/// on IPv4 and IPv6, or in two descriptors, is one listener).
inline void addListener(ListenerMap &map, qint64 port, const Listener &listener)
{
    QList<Listener> &listeners = map[port];
    if (!listeners.contains(listener))
        listeners.append(listener);
}
