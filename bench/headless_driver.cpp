// Start-up and exit of `ferrobay --headless`, timed from outside.
//   headless_driver start RUNS PORT PROGRAM [ARGS...]
//     spawns the program and asks for the PAC on 127.0.0.1:PORT over and over from the moment
//     of spawn; prints the medians of spawn -> first answer and spawn -> first answer that is
//     not the fallback PAC, and in how many runs the fallback was served at all.
//   headless_driver exit RUNS PORT PROGRAM [ARGS...]
//     waits until the PAC answers, then times SIGTERM -> the process reaped.
// Each run ends the program with SIGTERM. The port must be free before each run.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string fallback = R"(function FindProxyForURL(url, host) { return "DIRECT"; })";

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The body of one answer, or nothing when nobody listens.
bool ask(int port, std::string *body)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    const char request[] = "GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string answer;
    if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1)) {
        char buffer[65536];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, size_t(n));
    }
    close(fd);
    const size_t head = answer.find("\r\n\r\n");
    if (head == std::string::npos)
        return false;
    *body = answer.substr(head + 4);
    return true;
}

// CPU time the process has used so far, all its threads, in milliseconds: on a shared machine
// the wall time mostly measures the others' load.
double cpuMs(pid_t pid)
{
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *dir = opendir(tasks.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            if (FILE *file = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r")) {
                unsigned long long ns = 0;
                if (std::fscanf(file, "%llu", &ns) == 1)
                    total += double(ns) / 1e6;
                std::fclose(file);
            }
        }
        closedir(dir);
    }
    return total;
}

pid_t spawn(char **argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
        std::perror(argv[0]);
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double p90(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s start|exit RUNS PORT PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int runs = std::atoi(argv[2]);
    const int port = std::atoi(argv[3]);
    char **program = argv + 4;
    std::string body;
    if (ask(port, &body)) {
        std::fprintf(stderr, "port %d is taken by another program\n", port);
        return 1;
    }

    std::vector<double> first, real, exits, cpu;
    int fallbackRuns = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const pid_t pid = spawn(program);
        bool sawFallback = false;
        bool answered = false;
        while (ms(Clock::now() - start) < 10000) {
            // A refused attempt is retried after a short pause, as a browser would: a client
            // spinning on connect takes one of the two cores from the start-up it measures.
            if (!ask(port, &body)) {
                usleep(250);
                continue;
            }
            if (!answered)
                first.push_back(ms(Clock::now() - start));
            answered = true;
            if (body == fallback) {
                sawFallback = true;
                continue;
            }
            real.push_back(ms(Clock::now() - start));
            cpu.push_back(cpuMs(pid));
            break;
        }
        fallbackRuns += sawFallback;
        if (mode == "exit") {
            // The exit of a running instance: once the PAC answers, start-up may still be
            // decoding the host list (a kept PAC answers before that), so wait until the
            // process has gone idle.
            for (double before = -1, now = cpuMs(pid); now != before && ms(Clock::now() - start) < 10000;) {
                usleep(20000);
                before = std::exchange(now, cpuMs(pid));
            }
            const auto signalled = Clock::now();
            stop(pid);
            exits.push_back(ms(Clock::now() - signalled));
        } else {
            stop(pid);
        }
        // The next run needs the port back.
        while (ask(port, &body))
            usleep(1000);
    }
    if (mode == "exit") {
        std::printf("SIGTERM -> exit median %.1f ms, p90 %.1f ms (%d runs)\n", median(exits), p90(exits), runs);
    } else {
        std::printf("start -> first answer median %.1f ms; -> real PAC median %.1f ms, p90 %.1f ms "
                    "(process CPU until then median %.1f ms); fallback PAC served first in %d of %d runs\n",
                    median(first), median(real), p90(real), median(cpu), fallbackRuns, runs);
    }
    return 0;
}
