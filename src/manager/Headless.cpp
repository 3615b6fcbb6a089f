#include "manager/Headless.h"

#include "manager/TunnelManager.h"
#include "pac/PacServer.h"
#include "sync/FolderSync.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

QString statusText(const ConnectionStatus &status)
{
    switch (status.kind) {
    case ConnectionStatus::Disconnected: return u"disconnected"_s;
    case ConnectionStatus::Connecting: return u"connecting"_s;
    case ConnectionStatus::Connected: return u"connected"_s;
    case ConnectionStatus::Error: return status.message;
    }
    return {};
}

void say(const QString &line)
{
    QTextStream err(stderr);
    err << "ferrobay: " << line << Qt::endl;
}

} // namespace

namespace Headless {

int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Ferrobay"_s);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return 1;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A closed terminal stops the tunnels like SIGTERM does.
    sigaction(SIGHUP, &action, nullptr);
    // Standard error may be a pipe whose reader has gone: a write then fails instead of ending
    // the application with every ssh child left behind.
    ::signal(SIGPIPE, SIG_IGN);

    TunnelManager manager;
    QObject::connect(&manager, &TunnelManager::statusChanged, &app, [&manager](const QUuid &id) {
        if (auto host = manager.host(id))
            say(host->name + u": "_s + statusText(manager.status(id)));
    });
    // One line per failed forward, each once: during a run the list only grows, and it is
    // emptied when the host starts again.
    QHash<QUuid, qsizetype> reportedFailures;
    QObject::connect(&manager, &TunnelManager::forwardFailuresChanged, &app, [&](const QUuid &id) {
        const QList<ForwardFailure> failures = manager.forwardFailures(id);
        qsizetype &reported = reportedFailures[id];
        reported = std::min(reported, failures.size());
        const auto host = manager.host(id);
        for (; reported < failures.size(); ++reported) {
            if (host)
                say(host->name + u": "_s + failures[reported].text());
        }
    });
    manager.followSystemEvents();
    say(u"running headless with %1 host(s) from %2; logs in %3; stop with Ctrl-C or SIGTERM"_s
            .arg(manager.hosts().size())
            .arg(manager.hostsFile(), manager.logDir()));
    if (PacServer *pac = manager.pacServer(); pac && pac->isListening())
        say(u"proxy auto-config at "_s + pac->url());
    else if (pac)
        say(u"proxy auto-config not served: "_s + pac->errorString());
    if (FolderSync *sync = manager.folderSync(); sync && sync->hasFolder())
        say(u"following the sync file "_s + sync->syncFilePath());
    // Hosts connected during construction announced themselves before anyone listened.
    const QHash<QUuid, ConnectionStatus> statuses = manager.statuses();
    for (const SSHHost &host : manager.hosts()) {
        if (statuses.contains(host.id))
            say(host.name + u": "_s + statusText(manager.status(host.id)));
    }

    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        notifier.setEnabled(false);
        say(u"stopping"_s);
        manager.terminateAllProcesses();
        // With no ssh running there is nothing to wait for.
        if (manager.runningProcessCount() == 0) {
            QCoreApplication::quit();
            return;
        }
        // Give ssh a moment (up to 3 s) to leave on SIGTERM before quitting; the manager kills
        // the rest. Checked often, so the exit follows the last one within milliseconds.
        auto *poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&manager, poll] {
            if (manager.runningProcessCount() == 0 || poll->property("ticks").toInt() > 600) {
                QCoreApplication::quit();
                return;
            }
            poll->setProperty("ticks", poll->property("ticks").toInt() + 1);
        });
        poll->start(5);
    });
    return app.exec();
}

} // namespace Headless
