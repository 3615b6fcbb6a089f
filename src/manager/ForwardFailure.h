#pragma once

#include <QString>

/// A forward that ssh could not set up while the tunnel itself kept running (a local port
/// already taken, a remote listen port the server refused).
struct ForwardFailure
{
    enum Side { Local, Remote };

    Side side = Local;
    QString address; // the listening address as ssh wrote it (a socket path for a remote one), or empty
    qint64 port = 0; // the listening port, 0 when ssh did not name one
    QString reason;  // "Address already in use", "refused by the server", …

    /// The forward as the user reads it: "127.0.0.1:8080", "[::1]:8080", "port 8080",
    /// "remote port 8080", "remote /run/app.sock".
    QString forward() const;
    /// One line for a log or a status display: "forward 127.0.0.1:8080 failed: Address already in use".
    QString text() const;

    bool operator==(const ForwardFailure &) const = default;
};
