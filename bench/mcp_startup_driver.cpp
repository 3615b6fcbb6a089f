// Times a stdio MCP server from spawn to the first line of its answer to `initialize`.
// Usage: mcp_startup_driver RUNS PROGRAM [ARGS...]
// Prints "median MS p90 MS min MS" over RUNS runs (after three warm-up runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The request is one line ending in a newline, and sizeof minus one writes it without the
// terminating NUL.
const char initialize[] =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n";

// Spawns the program once and returns the milliseconds from just before the spawn until the first
// newline of its answer arrives.
double once(char **argv)
{
    int in[2];
    int out[2];
    // The pipes are close-on-exec, so after the dup2 actions the child keeps only descriptors 0
    // and 1 and not the original pipe ends.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
        std::perror(argv[0]);
        std::exit(2);
    }
    // The parent closes the child's ends; otherwise closing in[1] would not give the child
    // end-of-file, and reading out[0] would never reach end-of-file.
    close(in[0]);
    close(out[1]);
    if (write(in[1], initialize, sizeof initialize - 1) < 0)
        std::exit(2);

    std::string received;
    char buffer[65536];
    // An answer may arrive over several reads, so reading continues until a newline appears.
    while (received.find('\n') == std::string::npos) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            std::fprintf(stderr, "no answer from %s\n", argv[0]);
            std::exit(2);
        }
        received.append(buffer, size_t(got));
    }
    // The end time is taken before the content check, so the check is not counted.
    const auto answered = std::chrono::steady_clock::now();
    if (received.find("\"protocolVersion\"") == std::string::npos) {
        std::fprintf(stderr, "unexpected answer: %s", received.c_str());
        std::exit(2);
    }

    // Closing stdin signals end-of-file; the output is then drained to its end and the child
    // reaped before the next run.
    close(in[1]);
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::milli>(answered - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    // Runs are at least one, so the list of times is never empty.
    const int runs = std::max(1, std::atoi(argv[1]));
    for (int i = 0; i < 3; ++i)
        once(argv + 2);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(once(argv + 2));
    std::sort(times.begin(), times.end());
    // Nearest-rank indexing with rounding: for 10 runs, 0.5 gives index 5 (4.5 + 0.5) and 0.9
    // gives index 8 (8.1 + 0.5 = 8.6, truncated).
    const auto at = [&](double fraction) { return times[size_t(fraction * double(times.size() - 1) + 0.5)]; };
    std::printf("median %.2f ms  p90 %.2f ms  min %.2f ms  (%d runs)\n", at(0.5), at(0.9), times.front(), runs);
    return 0;
}
