#include "mcp/NetlinkProbe.h"

#include <QHash>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <vector>

namespace {

// Closes a descriptor on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

using InodePorts = QHash<quint64, qint64>;

// One dump request for the family's TCP sockets in the LISTEN state; false on any failure.
bool dumpListeners(int netlink, quint8 family, InodePorts *ports)
{
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = family;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << TCP_LISTEN;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        != ssize_t(sizeof message))
        return false;

    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t received = ::recv(netlink, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return false;
        int left = int(received);
        for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != family)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
                || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
            if (socket->idiag_inode != 0)
                ports->insert(socket->idiag_inode, ntohs(socket->id.idiag_sport));
        }
    }
}

// Calls `each` with the name of every entry of the open directory but "." and "..", straight
// from getdents64: no DIR stream to allocate per directory, and a buffer large enough for a
// process with thousands of descriptors in a few calls. `each` returns false to stop early.
template<typename Each>
bool forEachEntry(int directory, Each each)
{
    struct Entry
    {
        ino64_t inode;
        off64_t next;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    alignas(Entry) char buffer[32768];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, directory, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (long at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const Entry *>(buffer + at);
            at += entry->length;
            const char *name = entry->name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (!each(name))
                return true;
        }
    }
}

std::optional<qint32> processId(const char *name)
{
    qint32 pid = 0;
    const char *end = name + std::strlen(name);
    const auto parsed = std::from_chars(name, end, pid);
    if (parsed.ec != std::errc() || parsed.ptr != end || pid <= 0)
        return std::nullopt;
    return pid;
}

// The command name as lsof prints it: the kernel's name of the process, without the newline.
QString commandName(int proc, const char *pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "%.16s/comm", pid);
    Descriptor file(::openat(proc, path, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return {};
    char name[64];
    const ssize_t n = ::read(file.get(), name, sizeof name);
    if (n <= 0)
        return {};
    qsizetype length = n;
    if (name[length - 1] == '\n')
        --length;
    return QString::fromUtf8(name, length);
}

struct Holder
{
    qint64 port;
    qint32 pid;
    qsizetype command; // index into the names of the processes seen holding a listener
};

// Notes a holder for every socket of `ports` that the process holds open.
void scanProcess(int proc, const char *pidText, qint32 pid, const InodePorts &ports, std::vector<Holder> *holders,
                 QStringList *commands)
{
    char path[32];
    std::snprintf(path, sizeof path, "%.16s/fd", pidText);
    Descriptor fdDirectory(::openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fdDirectory.get() < 0)
        return; // gone, or another user's process, which lsof cannot see either
    static constexpr char prefix[] = "socket:[";
    constexpr size_t prefixLength = sizeof prefix - 1;
    qsizetype command = -1;
    forEachEntry(fdDirectory.get(), [&](const char *fd) {
        char target[64];
        const ssize_t n = ::readlinkat(fdDirectory.get(), fd, target, sizeof target);
        // Whether the links may be read is decided for the whole process (a sandboxed or
        // undumpable one lists its descriptors but hides where they lead): one refusal ends it.
        if (n < 0 && (errno == EACCES || errno == EPERM))
            return false;
        if (n <= ssize_t(prefixLength) || std::memcmp(target, prefix, prefixLength) != 0)
            return true;
        quint64 inode = 0;
        const auto parsed = std::from_chars(target + prefixLength, target + n, inode);
        if (parsed.ec != std::errc() || parsed.ptr == target + prefixLength)
            return true;
        const auto port = ports.constFind(inode);
        if (port == ports.constEnd())
            return true;
        if (command < 0) {
            commands->append(commandName(proc, pidText));
            command = commands->size() - 1;
        }
        holders->push_back(Holder{*port, pid, command});
        return true;
    });
}

} // namespace

namespace NetlinkProbe {

std::optional<ListenerMap> tcpListeners()
{
    InodePorts ports;
    ports.reserve(1024);
    {
        Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (netlink.get() < 0 || !dumpListeners(netlink.get(), AF_INET, &ports))
            return std::nullopt;
        // A system without IPv6 answers the IPv6 query with an error; its IPv4 list stands.
        InodePorts v6;
        if (dumpListeners(netlink.get(), AF_INET6, &v6))
            ports.insert(v6);
    }

    Descriptor proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.get() < 0)
        return std::nullopt;
    ListenerMap map;
    if (ports.isEmpty())
        return map;
    Descriptor processes(::openat(proc.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<Holder> holders;
    holders.reserve(size_t(ports.size()));
    QStringList commands;
    const bool listed = processes.get() >= 0 && forEachEntry(processes.get(), [&](const char *name) {
        if (const auto pid = processId(name))
            scanProcess(proc.get(), name, *pid, ports, &holders, &commands);
        return true;
    });
    if (!listed)
        return std::nullopt;
    map.reserve(qsizetype(holders.size()));
    for (const Holder &holder : holders)
        addListener(map, holder.port, Listener{holder.pid, commands.at(holder.command)});
    return map;
}

} // namespace NetlinkProbe
