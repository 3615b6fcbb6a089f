// Connection flood for pac-serve.sh: bench_pac_flood PORT CONNECTIONS SECONDS. Holds that many
// idle connections to 127.0.0.1:PORT, sending nothing, and opens a new one whenever the server
// closes one; stops by itself after SECONDS (or on SIGTERM). Prints "ready" once all are open.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopping = 0;

int connectTo(int epoll, const sockaddr_in &address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT CONNECTIONS SECONDS\n", argv[0]);
        return 2;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::signal(SIGTERM, [](int) { stopping = 1; });

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int wanted = std::atoi(argv[2]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));

    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    int open = 0;
    long reconnects = 0;
    for (int i = 0; i < wanted; ++i)
        open += connectTo(epoll, address) >= 0;
    std::printf("ready %d\n", open);
    std::fflush(stdout);

    epoll_event events[256];
    char buffer[4096];
    while (!stopping && std::chrono::steady_clock::now() < end) {
        const int count = ::epoll_wait(epoll, events, 256, 100);
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            // Whatever arrives (an answer, the end, an error) ends this one; a new one replaces it.
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            }
            if (n < 0 && errno == EAGAIN && !(events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
                continue;
            ::close(fd);
            --open;
            if (connectTo(epoll, address) >= 0) {
                ++open;
                ++reconnects;
            }
        }
        // Connects refused for lack of room are retried.
        for (; open < wanted && connectTo(epoll, address) >= 0; ++open)
            ++reconnects;
    }
    std::fprintf(stderr, "flood: %ld reconnects\n", reconnects);
    return 0;
}
