// A stand-in process for the port-probe tests, copied under the name the test needs ("ssh",
// "blocker"):
//   listen [4|6|f...] listens on free loopback ports, prints them, and runs until stdin closes
//   print TEXT  prints TEXT and exits
//   hang TEXT   prints TEXT and waits forever
//   stubborn    like hang, but ignores SIGTERM
//   forked TEXT prints TEXT and the pid of a child that keeps stdout open, and exits
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void waitForever()
{
    for (;;)
        pause();
}

int openListener(bool v6)
{
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage storage{};
    socklen_t length;
    if (v6) {
        auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        length = sizeof *address;
    } else {
        auto *address = reinterpret_cast<sockaddr_in *>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *address;
    }
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || listen(fd, 4) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0) {
        std::perror("listen");
        return -1;
    }
    return ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                    : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
}

// "listen [FAMILIES]": FAMILIES is a string of 4 and 6, one loopback listener of that family each
// (default "4"), and "f" to fork a child that holds the same sockets. Prints the ports on one
// line, then runs until stdin closes.
int listenOnFreePorts(const char *families)
{
    bool forkChild = false;
    for (const char *c = families; *c; ++c) {
        if (*c == 'f') {
            forkChild = true;
            continue;
        }
        const int port = openListener(*c == '6');
        if (port < 0)
            return 1;
        std::printf("%s%d", c == families ? "" : " ", port);
    }
    pid_t child = 0;
    if (forkChild) {
        child = fork();
        if (child == 0)
            waitForever();
    }
    std::printf("\n");
    std::fflush(stdout);
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    if (child > 0)
        kill(child, SIGKILL);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    const char *text = argc > 2 ? argv[2] : "partial\n";
    if (std::strcmp(mode, "listen") == 0)
        return listenOnFreePorts(argc > 2 ? argv[2] : "4");
    std::fputs(text, stdout);
    std::fflush(stdout);
    if (std::strcmp(mode, "print") == 0)
        return 0;
    if (std::strcmp(mode, "stubborn") == 0)
        std::signal(SIGTERM, SIG_IGN);
    if (std::strcmp(mode, "forked") == 0) {
        const pid_t child = fork();
        if (child != 0) {
            std::printf("%d\n", int(child));
            return 0;
        }
    }
    waitForever();
}
