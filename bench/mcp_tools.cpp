// The tool server's per-call cost over 1,000 hosts: reading the configuration, rendering the
// answer and serialising the response, without the port probe (measured on its own).
#include "mcp/MCPServer.h"
#include "mcp/MCPTools.h"
#include "mcp/PortProbe.h"
#include "mcp/Snapshot.h"
#include "model/HostJson.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int hostCount = 1000;

// 1,000 hosts of three rules each; every other host's ports are held by ssh.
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
        ForwardingRule local;
        local.bindPort = 20000 + i;
        local.targetAddress = u"db%1.internal"_s.arg(i);
        local.targetPort = 5432;
        ForwardingRule socks;
        socks.type = ForwardingType::Dynamic;
        socks.bindPort = 30000 + i;
        socks.pacPatterns = u"*.site%1.internal\n10.%2.*\nhost%1.example"_s.arg(i).arg(i % 256);
        ForwardingRule remote;
        remote.type = ForwardingType::Remote;
        remote.bindPort = 9000;
        remote.targetAddress = u"localhost"_s;
        remote.targetPort = 3000;
        host.forwardingRules = {local, socks, remote};
        hosts.append(host);
        if (i % 2 == 0)
            lsofOutput += u"p%1\ncssh\nn127.0.0.1:%2\nn127.0.0.1:%3\n"_s.arg(1000 + i).arg(local.bindPort).arg(socks.bindPort);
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

QByteArray toolResponse(const QString &text)
{
    const QJsonObject result{{"content"_L1, QJsonArray{QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, text}}}}};
    return QJsonDocument(QJsonObject{{"jsonrpc"_L1, u"2.0"_s}, {"id"_L1, 1}, {"result"_L1, result}})
        .toJson(QJsonDocument::Compact);
}

// What one tools/call does, with the probe's result handed in.
void listTunnelsCall(benchmark::State &state)
{
    const ListenerMap listeners = PortProbe::parse(lsofOutput);
    for (auto _ : state) {
        Snapshot snapshot = Snapshot::loadConfiguration();
        snapshot.listeners = listeners;
        benchmark::DoNotOptimize(toolResponse(MCPTools::listTunnels(snapshot, {})));
    }
}
BENCHMARK(listTunnelsCall)->Unit(benchmark::kMillisecond);

void listTunnelsQueryCall(benchmark::State &state)
{
    const ListenerMap listeners = PortProbe::parse(lsofOutput);
    const QJsonObject arguments{{"query"_L1, u"site7"_s}, {"upOnly"_L1, true}};
    for (auto _ : state) {
        Snapshot snapshot = Snapshot::loadConfiguration();
        snapshot.listeners = listeners;
        benchmark::DoNotOptimize(toolResponse(MCPTools::listTunnels(snapshot, arguments)));
    }
}
BENCHMARK(listTunnelsQueryCall)->Unit(benchmark::kMillisecond);

void findRouteCall(benchmark::State &state)
{
    const ListenerMap listeners = PortProbe::parse(lsofOutput);
    const QJsonObject arguments{{"target"_L1, u"https://nothing.matches.example/x"_s}};
    for (auto _ : state) {
        Snapshot snapshot = Snapshot::loadConfiguration();
        snapshot.listeners = listeners;
        benchmark::DoNotOptimize(toolResponse(MCPTools::findRoute(snapshot, arguments)));
    }
}
BENCHMARK(findRouteCall)->Unit(benchmark::kMillisecond);

// The two halves of a list_tunnels call.
void loadConfiguration(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Snapshot::loadConfiguration());
}
BENCHMARK(loadConfiguration)->Unit(benchmark::kMillisecond);

void renderListTunnels(benchmark::State &state)
{
    Snapshot snapshot = Snapshot::loadConfiguration();
    snapshot.listeners = PortProbe::parse(lsofOutput);
    for (auto _ : state)
        benchmark::DoNotOptimize(MCPTools::listTunnels(snapshot, {}));
}
BENCHMARK(renderListTunnels)->Unit(benchmark::kMillisecond);

void parseLsofOutput(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PortProbe::parse(lsofOutput));
}
BENCHMARK(parseLsofOutput)->Unit(benchmark::kMillisecond);

// The real lsof on this machine: once per tool call.
void portProbe(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PortProbe::tcpListeners());
}
BENCHMARK(portProbe)->Unit(benchmark::kMillisecond);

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

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
