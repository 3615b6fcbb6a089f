// The host list's JSON at 1,000 hosts x 10 rules (about 2.5 MB): decoding and encoding as the
// program does it, against the reference of the same run, Qt's JSON (parse or serialise alone,
// and the whole former way through QJsonObject). hostjson.sh adds Python's json module.
// bench_hostjson --write FILE writes the document for it.
#include "model/HostJson.h"

#include <QFile>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

QList<SSHHost> makeHosts()
{
    QList<SSHHost> hosts;
    for (int i = 0; i < 1000; ++i) {
        SSHHost host;
        host.name = u"Tunnel %1 — Zürich"_s.arg(i);
        host.tags = u"prod, db"_s;
        host.hostname = u"bastion%1.corp.example"_s.arg(i);
        host.username = u"deploy"_s;
        host.proxyJump = i % 3 ? QString() : u"jump%1.corp.example"_s.arg(i);
        host.identityFile = u"~/.ssh/id_ed25519"_s;
        host.customOptions = u"ServerAliveInterval=30\nExitOnForwardFailure=yes"_s;
        for (int r = 0; r < 10; ++r) {
            ForwardingRule rule;
            rule.type = ForwardingType(r % 3);
            rule.bindAddress = r % 2 ? u"127.0.0.1"_s : QString();
            rule.bindPort = 20000 + i * 10 + r;
            rule.targetAddress = u"db%1-%2.internal"_s.arg(i).arg(r);
            rule.targetPort = 5432;
            rule.pacPatterns = rule.type == ForwardingType::Dynamic ? u"*.site%1.internal\n10.%2.*"_s.arg(i).arg(i % 256) : QString();
            host.forwardingRules.append(rule);
        }
        hosts.append(host);
    }
    return hosts;
}

const QList<SSHHost> &hosts()
{
    static const QList<SSHHost> list = makeHosts();
    return list;
}

const QByteArray &document()
{
    static const QByteArray json = HostJson::encodeList(hosts());
    return json;
}

void decode(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(HostJson::decodeList(document()));
}
// A long list is read on two threads: its CPU time counts both.
BENCHMARK(decode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The former way: Qt's parse, then the hosts read from the QJsonValue tree.
void decodeReferenceQt(benchmark::State &state)
{
    for (auto _ : state) {
        const QJsonDocument parsed = QJsonDocument::fromJson(document());
        benchmark::DoNotOptimize(HostJson::decodeList(QJsonValue(parsed.array())));
    }
}
BENCHMARK(decodeReferenceQt)->Unit(benchmark::kMillisecond);

void parseAloneQt(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(document()));
}
BENCHMARK(parseAloneQt)->Unit(benchmark::kMillisecond);

void encode(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(HostJson::encodeList(hosts()));
}
BENCHMARK(encode)->Unit(benchmark::kMillisecond);

void encodeReferenceQt(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument(HostJson::encode(hosts())).toJson(QJsonDocument::Compact));
}
BENCHMARK(encodeReferenceQt)->Unit(benchmark::kMillisecond);

void serializeAloneQt(benchmark::State &state)
{
    const QJsonDocument tree(HostJson::encode(hosts()));
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.toJson(QJsonDocument::Compact));
}
BENCHMARK(serializeAloneQt)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--write") {
        QFile file(QString::fromLocal8Bit(argv[2]));
        return file.open(QIODevice::WriteOnly) && file.write(document()) == document().size() ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
