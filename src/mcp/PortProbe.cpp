/*
 * Finds which processes listen on which TCP ports. tcpListeners asks the kernel's netlink probe
 * first and runs lsof only when that returns nothing; parse then turns lsof's field output into a
 * ListenerMap. run starts the program in its own process group with standard output on a pipe. It
 * reads until end of file, the output cap or the kill deadline, then reaps the child. It sends
 * SIGTERM and then SIGKILL to the group on the same two deadlines.
 */
#include "mcp/PortProbe.h"

#include "mcp/NetlinkProbe.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

// Passed to posix_spawn so the child gets this process's environment.
extern char **environ;

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Far beyond any real listener list; a runaway program must not eat the memory.
constexpr qsizetype maxOutput = 16 * 1024 * 1024;

// Turns a deadline into a poll timeout. A deadline already passed gives 0, so poll returns at
// once. The upper clamp keeps the int in range: a deadline 90 s away gives 60000, and the loop
// simply polls again.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, 60'000));
}

// The program runs in its own process group, so this also reaches any helper it forked that
// still holds the output pipe open.
void signalGroup(pid_t pid, int signal)
{
    ::kill(-pid, signal);
}

// False only while the child still runs (WNOHANG returns 0). An exit, or any waitpid failure other
// than EINTR, counts as reaped, so the caller's loop ends instead of spinning.
bool reaped(pid_t pid)
{
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result != 0;
}

// The spawn settings, released on every way out.
struct SpawnSettings
{
    SpawnSettings()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings &) = delete;
    SpawnSettings &operator=(const SpawnSettings &) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

namespace PortProbe {

// Candidates are tried in this order; access() checks execute permission for the real user.
QString lsofPath()
{
    for (const QString &candidate : {u"/usr/sbin/lsof"_s, u"/usr/bin/lsof"_s}) {
        if (::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::optional<QString> run(const QString &program, const QStringList &arguments,
                           std::chrono::milliseconds timeout)
{
    int pipeFds[2];
    // Both ends are close-on-exec. In the child, dup2 onto stdout leaves fd 1 without that flag,
    // so only stdout stays open after exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;

    const QByteArray path = QFile::encodeName(program);
    // argStorage owns the encoded bytes and argv points into them, so argv is built only after
    // every push_back, and argStorage must outlive posix_spawn.
    std::vector<QByteArray> argStorage;
    argStorage.push_back(path);
    for (const QString &argument : arguments)
        argStorage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : argStorage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnSettings spawn;
    posix_spawn_file_actions_adddup2(&spawn.actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The tool server ignores SIGPIPE; the child must not inherit that, nor a blocked mask.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    posix_spawnattr_setsigmask(&spawn.attributes, &noneBlocked);
    // Group 0 makes the child's pid its group id, which signalGroup's kill(-pid) relies on.
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setflags(&spawn.attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.constData(), &spawn.actions, &spawn.attributes,
                                      argv.data(), environ);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }

    // After the time limit the group is asked to terminate; if it holds on for as long again
    // (up to a second), it is killed and reading stops, whatever still holds the pipe.
    const milliseconds grace = std::min<milliseconds>(timeout, 1s);
    const Clock::time_point terminateAt = Clock::now() + timeout;
    const Clock::time_point killAt = terminateAt + grace;
    bool terminated = false;
    bool killed = false;
    auto escalate = [&] {
        const auto now = Clock::now();
        if (!terminated && now >= terminateAt) {
            signalGroup(pid, SIGTERM);
            terminated = true;
        }
        if (!killed && now >= killAt) {
            signalGroup(pid, SIGKILL);
            killed = true;
        }
    };

    QByteArray output;
    char buffer[65536];
    while (!killed) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        // Waits until the next pending deadline; a timeout yields 0 and falls through to escalate.
        const int ready = ::poll(&readable, 1, remainingMs(terminated ? killAt : terminateAt));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            // Zero is end of file: every holder of the write end has closed it.
            if (got <= 0)
                break;
            // With 10 bytes of room left and 64 KiB read, only 10 bytes are kept, and the group is
            // killed below.
            output.append(buffer, qsizetype(std::min<qsizetype>(got, maxOutput - output.size())));
            if (output.size() >= maxOutput) {
                signalGroup(pid, SIGKILL);
                killed = true;
            }
        }
        // Runs after every poll, so the deadlines hold even while data keeps arriving.
        escalate();
    }
    ::close(pipeFds[0]);

    // The output is complete; the program normally exits at once. Wait for it within the same
    // limits, then make sure it is gone before reaping it.
    while (!reaped(pid)) {
        escalate();
        // After SIGKILL a blocking wait cannot hang for long; before it, the loop sleeps 1 ms
        // between checks while escalate keeps the deadlines.
        if (killed) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        ::poll(nullptr, 0, 1);
    }

    // Partial output from a terminated program is returned as well.
    return QString::fromUtf8(output);
}

// In lsof's field output, a p line starts each process and is followed by its c line and the n
// lines of its files. pid and command carry over to the n lines that follow. A p value that is not
// a number becomes pid 0.
ListenerMap parse(const QString &output)
{
    ListenerMap map;
    qint32 pid = 0;
    QString command;
    for (QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts)) {
        const QChar tag = line.front();
        const QStringView value = line.mid(1);
        if (tag == u'p') {
            bool ok = false;
            pid = value.toInt(&ok);
            if (!ok)
                pid = 0;
        } else if (tag == u'c') {
            command = value.toString();
        } else if (tag == u'n') {
            // The last colon splits off the port, so "[::1]:5432" gives "5432". "*:*" is skipped
            // by the digit check.
            const qsizetype colon = value.lastIndexOf(u':');
            if (colon < 0)
                continue;
            const QStringView portText = value.mid(colon + 1);
            // The digit check rejects signs and spaces that toLongLong would accept; ok rejects
            // values too large for qint64.
            const bool digitsOnly = !portText.isEmpty()
                && std::all_of(portText.begin(), portText.end(),
                               [](QChar c) { return c >= u'0' && c <= u'9'; });
            bool ok = false;
            const qint64 port = portText.toLongLong(&ok);
            if (!digitsOnly || !ok)
                continue;
            addListener(map, port, Listener{pid, command});
        }
    }
    return map;
}

std::optional<ListenerMap> tcpListeners()
{
    if (auto native = NetlinkProbe::tcpListeners())
        return native;
    return tcpListeners(lsofPath(), timeLimit);
}

std::optional<ListenerMap> tcpListeners(const QString &lsof, std::chrono::milliseconds timeout)
{
    if (lsof.isEmpty())
        return std::nullopt;
    // Listening TCP sockets only, numeric hosts and ports, and only the pid, command and name
    // fields that parse reads.
    const auto output = run(lsof, {u"-w"_s, u"-nP"_s, u"-iTCP"_s, u"-sTCP:LISTEN"_s, u"-Fpcn"_s},
                            timeout);
    if (!output)
        return std::nullopt;
    return parse(*output);
}

} // namespace PortProbe
