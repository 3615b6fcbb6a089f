// The tool server's per-call cost over 1,000 hosts x 10 rules (about 2.5 MB of hosts.json):
// a call as the server makes it (configuration kept until its files change, native port
// probe) against the reference of the same run, a call that reads and decodes every file anew,
// and the native probe against lsof with 1,000 listening sockets present.
#include "mcp/MCPServer.h"
#include "mcp/MCPTools.h"
#include "mcp/PortProbe.h"
#include "mcp/NetlinkProbe.h"
#include "mcp/Snapshot.h"
#include "mcp/SnapshotCache.h"
#include "model/HostJson.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int hostCount = 1000;

// 1,000 hosts of ten rules each; every other host's ports are held by ssh.
QString lsofOutput;

void writeConfiguration()
{
    QList<SSHHost> hosts;
    for (int i = 0; i < hostCount; ++i) {
        SSHHost host;
        host.name = u"Tunnel %1"_s.arg(i);
        host.tags = i % 3 ? u"prod, db"_s : u"lab"_s;
        host.hostname = u"bastion%1.corp.example"_s.arg(i);
        host.username = u"deploy"_s;
        for (int r = 0; r < 4; ++r) {
            ForwardingRule local;
            local.bindPort = 20000 + i * 4 + r;
            local.targetAddress = u"db%1-%2.internal"_s.arg(i).arg(r);
            local.targetPort = 5432 + r;
            host.forwardingRules.append(local);
        }
        for (int r = 0; r < 4; ++r) {
            ForwardingRule socks;
            socks.type = ForwardingType::Dynamic;
            socks.bindPort = 40000 + i * 4 + r;
            socks.pacPatterns = u"*.site%1-%2.internal\n10.%3.%2.*\nhost%1-%2.example"_s.arg(i).arg(r).arg(i % 256);
            host.forwardingRules.append(socks);
        }
        for (int r = 0; r < 2; ++r) {
            ForwardingRule remote;
            remote.type = ForwardingType::Remote;
            remote.bindPort = 9000 + r;
            remote.targetAddress = u"localhost"_s;
            remote.targetPort = 3000 + r;
            host.forwardingRules.append(remote);
        }
        hosts.append(host);
        if (i % 2 == 0)
            lsofOutput += u"p%1\ncssh\nn127.0.0.1:%2\nn127.0.0.1:%3\n"_s.arg(1000 + i).arg(20000 + i * 4).arg(40000 + i * 4);
    }
    lsofOutput += u"p99\ncferrobay\nn127.0.0.1:18087\n"_s;

    QDir().mkpath(Paths::dataDir());
    QFile file(Paths::hostsFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(HostJson::encodeList(hosts)) < 0)
        qFatal("cannot write the host list");
    file.close();
    auto settings = Settings::open();
    settings->setValue(Settings::proxyExceptions, u"*.local\nintranet.corp\n10.0.*"_s);
}

// The answer as the server writes it now, straight into bytes.
QByteArray toolResponse(const QString &text)
{
    QByteArray out = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":";
    HostJson::appendString(out, text);
    out += ",\"type\":\"text\"}]}}\n";
    return out;
}

// The former way, through QJsonObject and QJsonDocument.
QByteArray toolResponseThroughQt(const QString &text)
{
    const QJsonObject result{{"content"_L1, QJsonArray{QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, text}}}}};
    return QJsonDocument(QJsonObject{{"jsonrpc"_L1, u"2.0"_s}, {"id"_L1, 1}, {"result"_L1, result}})
        .toJson(QJsonDocument::Compact);
}

// The former list_tunnels: every host rendered anew with MCPTools::render() on every call.
QString listTunnelsRenderedAnew(const Snapshot &snapshot)
{
    qsizetype upCount = 0;
    for (const SSHHost &host : snapshot.hosts)
        upCount += snapshot.hasPortUp(host);
    QStringList lines{QString::number(snapshot.hosts.size()) + u" tunnels configured, "_s
                      + QString::number(upCount) + u" with local ports up."_s};
    if (auto note = snapshot.appNote())
        lines.append(*note);
    for (const SSHHost &host : snapshot.hosts) {
        lines.append(QString());
        lines += MCPTools::render(host, snapshot);
    }
    return lines.join(u'\n');
}

// What one tools/call does with the probe's result handed in: as the server does it, with the
// configuration kept between calls, and the reference of reading it anew for every call.
void listTunnelsCall(benchmark::State &state)
{
    const ListenerMap listeners = PortProbe::parse(lsofOutput);
    SnapshotCache cache;
    for (auto _ : state) {
        Snapshot snapshot = cache.configuration();
        snapshot.listeners = listeners;
        benchmark::DoNotOptimize(toolResponse(MCPTools::listTunnels(snapshot, cache.hostLines(), {})));
    }
}
BENCHMARK(listTunnelsCall)->Unit(benchmark::kMillisecond);

void listTunnelsCallReadingAnew(benchmark::State &state)
{
    const ListenerMap listeners = PortProbe::parse(lsofOutput);
    for (auto _ : state) {
        Snapshot snapshot = Snapshot::loadConfiguration();
        snapshot.listeners = listeners;
        benchmark::DoNotOptimize(toolResponseThroughQt(listTunnelsRenderedAnew(snapshot)));
    }
}
BENCHMARK(listTunnelsCallReadingAnew)->Unit(benchmark::kMillisecond);

void listTunnelsQueryCall(benchmark::State &state)
{
    const ListenerMap listeners = PortProbe::parse(lsofOutput);
    const QJsonObject arguments{{"query"_L1, u"site7"_s}, {"upOnly"_L1, true}};
    SnapshotCache cache;
    for (auto _ : state) {
        Snapshot snapshot = cache.configuration();
        snapshot.listeners = listeners;
        benchmark::DoNotOptimize(toolResponse(MCPTools::listTunnels(snapshot, cache.hostLines(), arguments)));
    }
}
BENCHMARK(listTunnelsQueryCall)->Unit(benchmark::kMillisecond);

const QJsonObject routeArguments{{"target"_L1, u"https://nothing.matches.example/x"_s}};

void findRouteCall(benchmark::State &state)
{
    const ListenerMap listeners = PortProbe::parse(lsofOutput);
    SnapshotCache cache;
    for (auto _ : state) {
        Snapshot snapshot = cache.configuration();
        snapshot.listeners = listeners;
        benchmark::DoNotOptimize(toolResponse(MCPTools::findRoute(snapshot, cache.routes(), routeArguments)));
    }
}
BENCHMARK(findRouteCall)->Unit(benchmark::kMillisecond);

void findRouteCallReadingAnew(benchmark::State &state)
{
    const ListenerMap listeners = PortProbe::parse(lsofOutput);
    for (auto _ : state) {
        Snapshot snapshot = Snapshot::loadConfiguration();
        snapshot.listeners = listeners;
        benchmark::DoNotOptimize(toolResponseThroughQt(MCPTools::findRoute(snapshot, routeArguments)));
    }
}
BENCHMARK(findRouteCallReadingAnew)->Unit(benchmark::kMillisecond);

// Whole calls as the server makes them, the port probe included: request in, answer bytes out.
QJsonObject request(const QByteArray &tool, const QByteArray &arguments)
{
    return QJsonDocument::fromJson(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool
                                   + R"(","arguments":)" + arguments + "}}")
        .object();
}

void findRouteCallWithProbe(benchmark::State &state)
{
    const QJsonObject message = request("find_route", R"({"target":"https://nothing.matches.example/x"})");
    for (auto _ : state)
        benchmark::DoNotOptimize(MCPServer::handle(message));
}
BENCHMARK(findRouteCallWithProbe)->Unit(benchmark::kMillisecond);

void listTunnelsCallWithProbe(benchmark::State &state)
{
    const QJsonObject message = request("list_tunnels", "{}");
    for (auto _ : state)
        benchmark::DoNotOptimize(MCPServer::handle(message));
}
BENCHMARK(listTunnelsCallWithProbe)->Unit(benchmark::kMillisecond);

void loadConfiguration(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Snapshot::loadConfiguration());
}
BENCHMARK(loadConfiguration)->Unit(benchmark::kMillisecond);

// Rendering alone: from the prepared lines, and anew as before.
void renderListTunnels(benchmark::State &state)
{
    SnapshotCache cache;
    Snapshot snapshot = cache.configuration();
    snapshot.listeners = PortProbe::parse(lsofOutput);
    for (auto _ : state)
        benchmark::DoNotOptimize(MCPTools::listTunnels(snapshot, cache.hostLines(), {}));
}
BENCHMARK(renderListTunnels)->Unit(benchmark::kMillisecond);

void renderListTunnelsAnew(benchmark::State &state)
{
    Snapshot snapshot = Snapshot::loadConfiguration();
    snapshot.listeners = PortProbe::parse(lsofOutput);
    for (auto _ : state)
        benchmark::DoNotOptimize(listTunnelsRenderedAnew(snapshot));
}
BENCHMARK(renderListTunnelsAnew)->Unit(benchmark::kMillisecond);

// The two port probes on this machine, with the 1,000 listening sockets opened in main().
void portProbeNative(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NetlinkProbe::tcpListeners());
}
BENCHMARK(portProbeNative)->Unit(benchmark::kMillisecond)->UseRealTime();

// lsof works in a child process: its CPU time is reported as the counter child_cpu_ms.
void portProbeLsof(benchmark::State &state)
{
    const QString lsof = PortProbe::lsofPath();
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state)
        benchmark::DoNotOptimize(PortProbe::tcpListeners(lsof, PortProbe::timeLimit));
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    const double child = ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
    state.counters["child_cpu_ms"] = benchmark::Counter(child / double(state.iterations()));
}
BENCHMARK(portProbeLsof)->Unit(benchmark::kMillisecond)->UseRealTime();

void initializeAnswer(benchmark::State &state)
{
    const QJsonObject message = QJsonDocument::fromJson(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})").object();
    for (auto _ : state)
        benchmark::DoNotOptimize(MCPServer::handle(message));
}
BENCHMARK(initializeAnswer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toUtf8());
    writeConfiguration();
    // 1,000 listening sockets on the machine, as the probes' goal names them.
    std::vector<int> sockets;
    for (int i = 0; i < 1000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
            qFatal("cannot open listening socket %d", i);
        sockets.push_back(fd);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int fd : sockets)
        ::close(fd);
    return 0;
}
