// A stand-in process for the port-probe tests, copied under the name the test needs ("ssh",
// "blocker"):
//   listen      listens on a free loopback port, prints it, and runs until stdin closes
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

int listenOnFreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("%u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    const char *text = argc > 2 ? argv[2] : "partial\n";
    if (std::strcmp(mode, "listen") == 0)
        return listenOnFreePort();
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
