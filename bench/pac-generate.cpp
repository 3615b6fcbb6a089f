// PAC generation runs on every edit of a host: 1,000 hosts with 10 patterns each should take
// well under 5 ms.
#include "pac/PacGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// script 0: ASCII names; 1: Latin letters with accents; 2: Japanese (clusters counted by the
// full Unicode segmentation).
QList<SSHHost> makeHosts(int hostCount, int patternsPerHost, int script)
{
    QList<SSHHost> hosts;
    for (int h = 0; h < hostCount; ++h) {
        SSHHost host;
        host.name = u"Host %1"_s.arg(h);
        ForwardingRule local;
        // Ports are spaced so they do not collide for up to 6,000 hosts: with 1,000 hosts the
        // local rules bind 15000 to 15999 and the dynamic rules bind 21000 to 21999.
        local.bindPort = 15000 + h;
        local.targetAddress = u"db"_s;
        local.targetPort = 5432;
        ForwardingRule dynamic;
        dynamic.type = ForwardingType::Dynamic;
        dynamic.bindPort = 21000 + h;
        QStringList patterns;
        for (int p = 0; p < patternsPerHost; ++p) {
            // Any script value other than 0 or 1 selects the Japanese names, so the third case is
            // the fallback.
            const QString base = script == 0 ? u"svc%1-%2.corp.example"_s
                : script == 1               ? u"d\u00E9p%1-%2.b\u00FCro.example"_s
                                            : u"\u6771\u4EAC%1-%2.\u4F8B.example"_s;
            // The four pattern forms repeat every four patterns. With 10 patterns per host, p runs
            // from 0 to 9, so forms 0 and 1 appear three times each and forms 2 and 3 appear twice
            // each.
            switch (p % 4) {
            case 0: patterns.append(base.arg(h).arg(p)); break;
            case 1: patterns.append(u"*."_s + base.arg(h).arg(p)); break;
            // h % 256 keeps the second octet in 0..255. For example, h = 300 and p = 2 give
            // 10.44.2.*.
            case 2: patterns.append(u"10.%1.%2.*"_s.arg(h % 256).arg(p)); break;
            // This pattern adds blanks before and after a name that starts with a wildcard, so the
            // generator receives padded input as well.
            default: patterns.append(u"  db-*"_s + base.arg(h).arg(p) + u"  "_s); break;
            }
        }
        // The patterns are stored as one string with one pattern per line.
        dynamic.pacPatterns = patterns.join(u'\n');
        host.forwardingRules = {local, dynamic};
        hosts.append(host);
    }
    return hosts;
}

// The same 20 wildcard exceptions are passed to every generate run, whatever the host arguments
// are.
QStringList exceptions()
{
    QStringList list;
    for (int i = 0; i < 20; ++i)
        list.append(u"*.internal%1.example"_s.arg(i));
    return list;
}

void generate(benchmark::State &state)
{
    const QList<SSHHost> hosts = makeHosts(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    const QStringList list = exceptions();
    // size holds only the length of the last generated text. It is reported after the loop as the
    // chars counter.
    qsizetype size = 0;
    for (auto _ : state) {
        const QString text = PacGenerator::generate(hosts, list);
        size = text.size();
        // Passing the data pointer to DoNotOptimize keeps the generated text from being optimised
        // away.
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["chars"] = double(size);
}

void routes(benchmark::State &state)
{
    const QList<SSHHost> hosts = makeHosts(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    for (auto _ : state) {
        // routes is timed on its own, without exceptions, so its share of the generate cost can be
        // compared.
        const auto sorted = PacGenerator::routes(hosts);
        benchmark::DoNotOptimize(sorted.constData());
    }
}

// On a shared machine the fastest of several runs is the figure least disturbed by others.
double minimum(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

} // namespace

// The first three argument sets differ only in script. The min statistic is computed across
// repetitions and therefore appears only when the run uses more than one repetition.
BENCHMARK(generate)
    ->ArgNames({"hosts", "patterns", "script"})
    ->Args({1000, 10, 0})
    ->Args({1000, 10, 1})
    ->Args({1000, 10, 2})
    ->Args({50, 4, 0})
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(routes)
    ->ArgNames({"hosts", "patterns", "script"})
    ->Args({1000, 10, 0})
    ->Args({1000, 10, 2})
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
