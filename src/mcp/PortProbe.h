#pragma once

#include "mcp/Listener.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

/// Which processes listen on which TCP ports right now.
namespace PortProbe {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds timeLimit = 5s;

/// The first executable among /usr/sbin/lsof and /usr/bin/lsof; empty when there is none.
QString lsofPath();

/// Runs a program with standard input and error on the null device and returns what it wrote
/// to standard output (invalid UTF-8 replaced), or nothing when it could not be started. A
/// program still running at the time limit is terminated together with its children, and what
/// it printed until then is returned.
std::optional<QString> run(const QString &program, const QStringList &arguments,
                           std::chrono::milliseconds timeout);

/// Parses lsof's field output (-Fpcn): p, c and n lines; everything else is skipped.
ListenerMap parse(const QString &output);

/// Every listening TCP port on the machine: from the kernel's socket diagnostics, or from lsof
/// when those are not permitted or fail; nothing when neither could run.
std::optional<ListenerMap> tcpListeners();
/// The same from lsof alone.
std::optional<ListenerMap> tcpListeners(const QString &lsof, std::chrono::milliseconds timeout);

} // namespace PortProbe
