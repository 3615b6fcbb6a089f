#pragma once

#include "mcp/Listener.h"

#include <optional>

/// Listening TCP sockets read straight from the kernel: the socket-diagnostics netlink
/// interface lists the listeners (IPv4 and IPv6) with their socket inodes, and each process's
/// /proc/<pid>/fd links tell which processes hold them, named by /proc/<pid>/comm. Sees the
/// same processes lsof sees (as a normal user only one's own) in a fraction of its time.
namespace NetlinkProbe {

/// Every listening TCP port with the processes holding it, or nothing when the kernel refused
/// the query (no netlink, not permitted) or /proc cannot be read.
std::optional<ListenerMap> tcpListeners();

} // namespace NetlinkProbe
