// Adopting a host list that another machine wrote to the sync folder. Goal: under 50 ms on
// the event loop for 1,000 hosts.
#include "manager/TunnelManager.h"
#include "platform/Settings.h"
#include "sync/Backup.h"
#include "sync/FolderSync.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

QList<SSHHost> hostList(int count, int generation)
{
    QList<SSHHost> hosts;
    hosts.reserve(count);
    for (int i = 0; i < count; ++i) {
        SSHHost host;
        host.id = QUuid::createUuidV5(QUuid(), QString::number(i));
        host.name = u"Host %1"_s.arg(i);
        host.tags = u"prod eu"_s;
        host.hostname = u"h%1.example.com"_s.arg(i);
        host.username = u"ops"_s;
        host.connectOnStartup = false;
        host.serverAliveInterval = 60 + generation; // every host differs between generations
        ForwardingRule local;
        local.bindPort = 10000 + i;
        local.targetAddress = u"db.internal"_s;
        local.targetPort = 5432;
        ForwardingRule socks;
        socks.type = ForwardingType::Dynamic;
        socks.bindPort = 20000 + i;
        socks.pacPatterns = u"*.h%1.internal\nh%1.corp"_s.arg(i);
        host.forwardingRules = {local, socks};
        hosts.append(host);
    }
    return hosts;
}

struct Setup
{
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<TunnelManager> manager;
    QString syncFile;

    Setup()
    {
        settings = Settings::open(dir.filePath(u"settings.conf"_s));
        settings->setValue(Settings::syncFolderPath, dir.path());
        TunnelManagerOptions o;
        o.hostsFile = dir.filePath(u"data/hosts.json"_s);
        o.logDir = dir.filePath(u"logs"_s);
        o.askpassDir = dir.path();
        o.settings = settings.get();
        o.startPacServer = false;
        o.pacPort = 0;
        manager = std::make_unique<TunnelManager>(o);
        syncFile = manager->folderSync()->syncFilePath();
    }
};

// The part on the event loop: delivering a finished poll's result and adopting the list
// (disconnect what vanished, regenerate the PAC, store hosts.json).
void BM_AdoptOnEventLoop(benchmark::State &state)
{
    Setup setup;
    const int count = int(state.range(0));
    const QList<SSHHost> generations[2] = {hostList(count, 0), hostList(count, 1)};
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        generation ^= 1;
        Backup::write(setup.syncFile, generations[generation]);
        setup.manager->folderSync()->checkForExternalChange();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
        QCoreApplication::processEvents();
    }
    if (setup.manager->hosts() != generations[generation])
        state.SkipWithError("the list was not adopted");
    state.counters["file_bytes"] = double(Backup::encode(generations[0]).size());
}
BENCHMARK(BM_AdoptOnEventLoop)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same poll seen whole: reading, hashing and decoding in the background included.
void BM_WholePoll(benchmark::State &state)
{
    Setup setup;
    const int count = int(state.range(0));
    const QList<SSHHost> generations[2] = {hostList(count, 0), hostList(count, 1)};
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        generation ^= 1;
        Backup::write(setup.syncFile, generations[generation]);
        state.ResumeTiming();
        setup.manager->folderSync()->checkForExternalChange();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    if (setup.manager->hosts() != generations[generation])
        state.SkipWithError("the list was not adopted");
}
BENCHMARK(BM_WholePoll)->Arg(1000)->Unit(benchmark::kMillisecond);

// A poll that finds the file unchanged: the cost paid every interval, off the event loop.
void BM_UnchangedPoll(benchmark::State &state)
{
    Setup setup;
    setup.manager->setHosts(hostList(int(state.range(0)), 0));
    setup.manager->save();
    for (auto _ : state) {
        setup.manager->folderSync()->checkForExternalChange();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_UnchangedPoll)->Arg(1000)->Unit(benchmark::kMillisecond);

// Importing an own backup of 1,000 hosts into an empty list, sync on: one change, one save.
void BM_ImportBackup(benchmark::State &state)
{
    Setup setup;
    const QString backup = setup.dir.filePath(u"backup.json"_s);
    Backup::write(backup, hostList(int(state.range(0)), 0));
    for (auto _ : state) {
        state.PauseTiming();
        setup.manager->setHosts({});
        state.ResumeTiming();
        setup.manager->importFerrobayBackup(backup);
    }
}
BENCHMARK(BM_ImportBackup)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
