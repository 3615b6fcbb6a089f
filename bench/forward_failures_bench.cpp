// What recognising failed forwards and refused logins adds to the log path: each chunk of ssh's
// error output is appended to the host's log as it arrives (open, append, close), and the same
// bytes go through the output reader. Compare logChunk with logChunkAndRead.
#include "manager/SshOutputReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// What ssh writes on a normal start, on a start with a taken port, and with -v (one chunk).
const QByteArray quietChunk =
    "Warning: Permanently added 'db.example.com' (ED25519) to the list of known hosts.\r\n";
const QByteArray failureChunk =
    "bind [127.0.0.1]:8080: Address already in use\r\n"
    "channel_setup_fwd_listener_tcpip: cannot listen to port: 8080\r\n"
    "Could not request local forwarding.\r\n";
QByteArray verboseChunk()
{
    QByteArray chunk;
    while (chunk.size() < 4096)
        chunk += "debug1: channel 3: new [port listener] (inactive timeout: 0)\r\n"
                 "debug1: Local connections to LOCALHOST:8080 forwarded to remote address db:5432\r\n"
                 "debug1: Requesting no-more-sessions@openssh.com\r\n";
    return chunk;
}

const QByteArray &chunkFor(int kind)
{
    static const QByteArray verbose = verboseChunk();
    switch (kind) {
    case 0: return quietChunk;
    case 1: return failureChunk;
    default: return verbose;
    }
}

const char *labelFor(int kind)
{
    switch (kind) {
    case 0: return "one warning line";
    case 1: return "a failed forward";
    default: return "4 KiB of -v output";
    }
}

// As the manager appends each chunk to the host's log.
void appendToLog(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(bytes);
}

void logChunk(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(u"Office DB.log"_s);
    const QByteArray &chunk = chunkFor(int(state.range(0)));
    for (auto _ : state)
        appendToLog(log, chunk);
    state.SetLabel(labelFor(int(state.range(0))));
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(logChunk)->DenseRange(0, 2);

void logChunkAndRead(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(u"Office DB.log"_s);
    const QByteArray &chunk = chunkFor(int(state.range(0)));
    SshOutputReader reader;
    for (auto _ : state) {
        appendToLog(log, chunk);
        benchmark::DoNotOptimize(reader.feed(chunk));
    }
    state.SetLabel(labelFor(int(state.range(0))));
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(logChunkAndRead)->DenseRange(0, 2);

// The reader alone, a fresh one per run as at each start of a host.
void readChunk(benchmark::State &state)
{
    const QByteArray &chunk = chunkFor(int(state.range(0)));
    for (auto _ : state) {
        SshOutputReader reader;
        benchmark::DoNotOptimize(reader.feed(chunk));
    }
    state.SetLabel(labelFor(int(state.range(0))));
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(readChunk)->DenseRange(0, 2);

} // namespace

BENCHMARK_MAIN();
