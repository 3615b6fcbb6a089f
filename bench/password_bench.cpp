// Connecting 50 password hosts at once (the menu's "connect all"): the longest time the event
// loop cannot run, from the click until every tunnel counts as connected. Each password comes
// from the keyring and reaches ssh through a fresh askpass script; ssh is a stand-in that runs
// the script as ssh would and stays up, so the figure is Ferrobay's own work.
// Goal: no single stall over 100 ms. Needs the private keyring of bench/password.sh.
#include "manager/TunnelManager.h"
#include "platform/KeychainStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int hostCount = 50;
constexpr int rounds = 5;

const char fakeSsh[] = "#!/bin/sh\n\"$SSH_ASKPASS\" \"ops@db.example's password: \" >/dev/null\nexec /bin/sleep 1000\n";

// Runs the event loop until `done` holds (checked whenever the manager reports a change).
void runUntil(TunnelManager &manager, const std::function<bool()> &done)
{
    QEventLoop loop;
    QObject::connect(&manager, &TunnelManager::statusChanged, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    if (!done())
        loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("FERROBAY_KEYRING_READY")) {
        std::fprintf(stderr, "run through bench/password.sh, which starts a private keyring\n");
        return 1;
    }
    QTemporaryDir home;
    const QString root = home.path();
    QDir().mkpath(root + u"/run"_s);
    QDir().mkpath(root + u"/bin"_s);
    QFile script(root + u"/bin/ssh"_s);
    if (!script.open(QIODevice::WriteOnly) || script.write(fakeSsh) < 0)
        return 1;
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    QList<SSHHost> hosts;
    for (int i = 0; i < hostCount; ++i) {
        SSHHost host;
        host.name = u"Host %1"_s.arg(i);
        host.hostname = u"db%1.example"_s.arg(i);
        host.username = u"ops"_s;
        host.authMethod = AuthMethod::Password;
        host.connectOnStartup = false;
        ForwardingRule rule;
        rule.bindPort = 30000 + i;
        rule.targetAddress = u"db.internal"_s;
        rule.targetPort = 5432;
        host.forwardingRules = {rule};
        hosts.append(host);
    }

    QElapsedTimer clock;
    clock.start();
    for (const SSHHost &host : hosts)
        KeychainStore::save(u"pässword '%1' \\ with spaces"_s.arg(host.name), host.id);
    const double saveMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    for (const SSHHost &host : hosts)
        KeychainStore::load(host.id);
    const double loadMs = clock.nsecsElapsed() / 1e6;

    QSettings settings(root + u"/settings.conf"_s, QSettings::IniFormat);
    TunnelManagerOptions options;
    options.hostsFile = root + u"/hosts.json"_s;
    options.logDir = root + u"/logs"_s;
    options.askpassDir = root + u"/run"_s;
    options.settings = &settings;
    options.sshProgram = root + u"/bin/ssh"_s;
    options.second = std::chrono::milliseconds(1);
    options.settleSeconds = 500;
    options.backoffBaseSeconds = 1000000;
    options.backoffCapSeconds = 1000000;
    options.startPacServer = false;
    options.pacPort = 0;
    TunnelManager manager(options);
    manager.setHosts(hosts);

    std::printf("%d password hosts; keyring: %.1f ms for %d saves, %.1f ms for %d reads one after another\n",
                hostCount, saveMs, hostCount, loadMs, hostCount);
    double worstStall = 0;
    for (int round = 1; round <= rounds; ++round) {
        // A 1 ms timer: any gap between its ticks beyond that is time the loop was busy.
        QElapsedTimer loopClock;
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = loopClock.nsecsElapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        loopClock.start();
        tick.start(1);

        QElapsedTimer total;
        total.start();
        for (const SSHHost &host : hosts)
            manager.connect(host);
        const double callMs = total.nsecsElapsed() / 1e6;
        runUntil(manager, [&] {
            return std::all_of(hosts.cbegin(), hosts.cend(), [&](const SSHHost &host) {
                return manager.status(host.id).kind == ConnectionStatus::Connected;
            });
        });
        const double totalMs = total.nsecsElapsed() / 1e6;
        tick.stop();
        const double stallMs = longestGap / 1e6;
        worstStall = std::max(worstStall, stallMs);
        std::printf("round %d: connect() x%d took %.1f ms; all connected after %.0f ms "
                    "(settle %d ms); longest event-loop stall %.1f ms\n",
                    round, hostCount, callMs, totalMs, options.settleSeconds, stallMs);

        for (const SSHHost &host : hosts)
            manager.disconnect(host);
        runUntil(manager, [&] { return manager.runningProcessCount() == 0; });
    }
    // For scale: starting the same 50 hosts with keys, where connect() launches ssh at once.
    QList<SSHHost> keyHosts = hosts;
    for (SSHHost &host : keyHosts)
        host.authMethod = AuthMethod::Key;
    QElapsedTimer keyClock;
    keyClock.start();
    for (const SSHHost &host : keyHosts)
        manager.connect(host);
    std::printf("starting %d key hosts, one launch each: %.1f ms\n", hostCount, keyClock.nsecsElapsed() / 1e6);
    for (const SSHHost &host : keyHosts)
        manager.disconnect(host);
    runUntil(manager, [&] { return manager.runningProcessCount() == 0; });

    std::printf("worst stall over %d rounds: %.1f ms (goal: under 100 ms)\n", rounds, worstStall);

    for (const SSHHost &host : hosts)
        KeychainStore::remove(host.id);
    return 0;
}
