/*
 * Classifies single lines of ssh's error output. forwardFailure() matches the known forward
 * messages by fixed prefixes and substrings and extracts address, port and reason;
 * addForwardFailure() keeps one entry per forward across ssh's follow-up lines; the other two
 * functions match known phrases. All of them work on raw UTF-8 bytes and decode only the parts
 * they keep.
 */
#include "manager/SshOutput.h"

#include <QByteArray>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView bindPrefix = "bind [";
constexpr QByteArrayView cannotListen = "cannot listen to port: ";
constexpr QByteArrayView couldNotRequestLocal = "Could not request local forwarding.";
constexpr QByteArrayView remoteFailed = "remote port forwarding failed for listen ";
// Both remote messages share this reason, since neither carries one of its own.
const QString remoteRefused = u"refused by the server"_s;

// Every line of ssh's output passes through here: glibc's memmem is several times faster than
// a general search on these short needles.
qsizetype find(QByteArrayView haystack, QByteArrayView needle)
{
    // An empty view may have no data at all, which memmem must not see.
    if (haystack.size() < needle.size() || needle.isEmpty())
        return -1;
    const void *at = ::memmem(haystack.data(), size_t(haystack.size()), needle.data(), size_t(needle.size()));
    return at ? static_cast<const char *>(at) - haystack.data() : -1;
}

bool contains(QByteArrayView haystack, QByteArrayView needle)
{
    return find(haystack, needle) >= 0;
}

// A decimal port 1–65535, the whole text.
qint64 portNumber(QByteArrayView text)
{
    // At most five digits, which also keeps the value from overflowing on a long digit run.
    if (text.isEmpty() || text.size() > 5)
        return 0;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    // 0 doubles as "no port", so "0" is rejected as well, and "65536" gives 0.
    return value <= 65535 ? value : 0;
}

// "bind [127.0.0.1]:8080: Address already in use"
std::optional<ForwardFailure> bindFailure(QByteArrayView line)
{
    // Example: "bind [::1]:8080: Address already in use" gives close at "]:", address "::1", rest
    // "8080: Address already in use", colon at 4, port 8080 and reason "Address already in use";
    // the colons inside "::1" are passed over.
    const qsizetype close = line.indexOf("]:", bindPrefix.size());
    if (close < 0)
        return std::nullopt;
    const QByteArrayView rest = line.sliced(close + 2);
    // The first colon after the port ends it; the reason may hold colons of its own.
    const qsizetype colon = rest.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const qint64 port = portNumber(rest.first(colon));
    if (port == 0)
        return std::nullopt;
    ForwardFailure failure;
    failure.address = QString::fromUtf8(line.sliced(bindPrefix.size(), close - bindPrefix.size()));
    failure.port = port;
    failure.reason = QString::fromUtf8(rest.sliced(colon + 1).trimmed());
    return failure;
}

} // namespace

namespace SshOutput {

std::optional<ForwardFailure> forwardFailure(QByteArrayView rawLine)
{
    // Trimmed so a trailing carriage return or line feed cannot break the whole-line tests below,
    // such as the exact comparison with couldNotRequestLocal.
    const QByteArrayView line = rawLine.trimmed();
    if (line.startsWith(bindPrefix))
        return bindFailure(line);

    // "channel_setup_fwd_listener_tcpip: cannot listen to port: 8080"
    if (const qsizetype at = find(line, cannotListen); at >= 0) {
        const qint64 port = portNumber(line.sliced(at + cannotListen.size()));
        if (port == 0)
            return std::nullopt;
        return ForwardFailure{ForwardFailure::Local, {}, port, u"cannot listen to port"_s};
    }

    if (line == couldNotRequestLocal)
        return ForwardFailure{ForwardFailure::Local, {}, 0, u"Could not request local forwarding."_s};

    // "Warning: remote port forwarding failed for listen port 8080" (or "Error: …" when ssh
    // gives up on it, or "… listen path /path" for a socket).
    QByteArrayView remote;
    // Removing the severity word lets the warning and the error form reach one test; a line with
    // neither leaves remote empty, and the prefix test then fails.
    if (line.startsWith("Warning: "))
        remote = line.sliced(9);
    else if (line.startsWith("Error: "))
        remote = line.sliced(7);
    if (remote.startsWith(remoteFailed)) {
        const QByteArrayView what = remote.sliced(remoteFailed.size());
        if (what.startsWith("port ")) {
            const qint64 port = portNumber(what.sliced(5));
            if (port == 0)
                return std::nullopt;
            return ForwardFailure{ForwardFailure::Remote, {}, port, remoteRefused};
        }
        // A path needs at least one character; it becomes the address with port 0, so forward()
        // prints it as "remote PATH".
        if (what.startsWith("path ") && what.size() > 5)
            return ForwardFailure{ForwardFailure::Remote, QString::fromUtf8(what.sliced(5)), 0, remoteRefused};
    }
    return std::nullopt;
}

bool addForwardFailure(QList<ForwardFailure> &failures, const ForwardFailure &failure)
{
    for (const ForwardFailure &known : std::as_const(failures)) {
        if (known == failure)
            return false;
        // Only entries of the same side are compared beyond exact equality.
        if (known.side != failure.side)
            continue;
        // Follow-up lines about a forward already reported by its bind line.
        if (failure.side == ForwardFailure::Local && failure.address.isEmpty()
            && (failure.port == 0 || failure.port == known.port))
            return false;
    }
    failures.append(failure);
    return true;
}

bool isAuthenticationFailure(QByteArrayView line)
{
    // Searched anywhere in the line, so a prefix before the phrase does not matter.
    return contains(line, "Permission denied (") || contains(line, "Too many authentication failures")
        || contains(line, "Host key verification failed.")
        || contains(line, "REMOTE HOST IDENTIFICATION HAS CHANGED");
}

bool isFailureLine(QByteArrayView rawLine)
{
    // Matched only at the start of the trimmed line; the phrases tested just before may stand
    // anywhere.
    static constexpr QByteArrayView openings[] = {
        "ssh: ", "kex_exchange_identification: ", "ssh_exchange_identification: ", "banner exchange: ",
        "Connection closed by ", "Connection reset by ", "Connection timed out", "Received disconnect from ",
        "Disconnected from ", "Unable to negotiate ", "Bad owner or permissions ", "Killed by signal ",
        "Timeout, server ", "client_loop: ", "Authentication failed", "Load key ", "no such identity",
        "command-line line ", "command-line: line ", "Could not resolve hostname ",
    };
    const QByteArrayView line = rawLine.trimmed();
    if (isAuthenticationFailure(line) || line.contains(" closed by remote host")
        || line.contains("Bad configuration option") || line.contains("Connection refused"))
        return true;
    for (QByteArrayView opening : openings) {
        if (line.startsWith(opening))
            return true;
    }
    return false;
}

} // namespace SshOutput
