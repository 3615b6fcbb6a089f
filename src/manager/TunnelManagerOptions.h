#pragma once

#include "pac/PacServer.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>

class QSettings;

/// Every side effect of the tunnel manager comes in here; the defaults are the real ones.
struct TunnelManagerOptions
{
    QString hostsFile = Paths::hostsFile();
    QString logDir = Paths::logDir();
    QString askpassDir = Paths::runtimeDir();
    QString pacCacheFile = Paths::pacCacheFile(); // empty: no PAC kept between starts
    QSettings *settings = nullptr; // nullptr: the real settings store, owned by the manager
    QString sshProgram = QStringLiteral("/usr/bin/ssh");
    // Tunnel timing, in seconds of `second` (tests shrink the second to milliseconds, so
    // texts such as the reconnect countdown still read in whole seconds).
    std::chrono::milliseconds second{1000};
    int settleSeconds = 3;       // alive this long means connected
    int backoffBaseSeconds = 5;  // first reconnect delay, doubling per attempt
    int backoffCapSeconds = 60;  // longest reconnect delay
    int killSeconds = 5;         // SIGTERM, then SIGKILL after this
    quint16 pacPort = PacServer::defaultPort; // 0 picks a free port (tests)
    bool startPacServer = true;
    std::chrono::milliseconds syncPollInterval{5000};
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};
