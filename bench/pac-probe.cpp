// Latency probe: bench_pac_probe PORT REQUESTS [CLIENTS]. Each client thread opens a fresh
// connection per request, sends a GET, reads to the end and records the time; prints the
// percentiles over every request (no sampling, no latency correction).
// Helpers for the script: "bench_pac_probe free-port" prints a free loopback port,
// "bench_pac_probe PORT body" prints one answer's body.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Value-initialisation leaves sin_port at 0, so bind lets the kernel pick any free loopback
    // port, and getsockname reads that choice back.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 1;
    // The port is printed before the socket is closed, and it is free again only once close
    // releases it.
    std::printf("%d\n", ntohs(address.sin_port));
    ::close(fd);
    return 0;
}

int printBody(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Connection: close has the server end the connection after one answer, so reading until recv
    // returns 0 collects the whole response. The - 1 keeps the terminating NUL out of what is
    // sent.
    const char request[] = "GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != ssize_t(sizeof request - 1))
        return 1;
    std::string answer;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, size_t(n));
    ::close(fd);
    // The body starts after the first blank line. For example, "HTTP/1.1 200 OK\r\n\r\nabc" finds
    // the separator at 15, and 22 - 15 - 4 = 3 bytes are written.
    const size_t body = answer.find("\r\n\r\n");
    if (body == std::string::npos)
        return 1;
    std::fwrite(answer.data() + body + 4, 1, answer.size() - body - 4, stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The helper forms are checked first, so "PORT body" never reaches the probe's argument
    // parsing.
    if (argc == 2 && std::string(argv[1]) == "free-port")
        return freePort();
    if (argc == 3 && std::string(argv[2]) == "body")
        return printBody(std::atoi(argv[1]));
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT REQUESTS [CLIENTS]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int requests = std::atoi(argv[2]);
    const int clients = argc > 3 ? std::atoi(argv[3]) : 4;
    const char request[] = "GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

    // Each thread writes only its own slot of times and failures, so no lock is needed. The slots
    // are merged after every thread has joined.
    std::vector<std::vector<double>> times(clients);
    std::vector<int> failures(clients, 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::vector<char> buffer(1 << 16);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Requests are striped across clients. With 10 requests and 4 clients, client 0 runs
            // 0, 4 and 8, while client 3 runs 3 and 7.
            for (int i = c; i < requests; i += clients) {
                // The clock starts before socket creation, so each time covers connect, send and
                // reading the full answer.
                const auto start = std::chrono::steady_clock::now();
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                    && ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1);
                size_t received = 0;
                while (ok) {
                    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                    if (n <= 0) {
                        // A request succeeds only if the server closed cleanly after sending at
                        // least one byte. A recv error or an immediate close counts as a failure.
                        ok = n == 0 && received > 0;
                        break;
                    }
                    received += size_t(n);
                }
                ::close(fd);
                const auto end = std::chrono::steady_clock::now();
                if (ok)
                    times[c].push_back(std::chrono::duration<double, std::micro>(end - start).count());
                else
                    ++failures[c];
            }
        });
    }
    for (auto &thread : threads)
        thread.join();

    std::vector<double> all;
    int failed = 0;
    for (int c = 0; c < clients; ++c) {
        all.insert(all.end(), times[c].begin(), times[c].end());
        failed += failures[c];
    }
    if (all.empty()) {
        std::printf("no successful requests (%d failed)\n", failed);
        return 1;
    }
    std::sort(all.begin(), all.end());
    // at(q) takes index floor(q × size), capped at size - 1. With 200 samples p99 is index 198,
    // while with 10 samples p99 is index 9, the same as max.
    auto at = [&](double q) { return all[std::min(all.size() - 1, size_t(q * double(all.size())))]; };
    std::printf("requests %zu failed %d p50 %.0f us p90 %.0f us p99 %.0f us max %.0f us\n", all.size(), failed,
                at(0.50), at(0.90), at(0.99), all.back());
    // The exit status is 1 whenever any request failed, even though the percentiles were still
    // printed.
    return failed == 0 ? 0 : 1;
}
