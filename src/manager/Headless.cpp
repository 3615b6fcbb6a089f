/*
 * Runs the tunnel manager without windows and reports to standard error. run() routes SIGTERM,
 * SIGINT and SIGHUP through a socket pair into the event loop, prints status changes and each new
 * forward failure once, and on the first signal terminates the ssh processes, then quits when none
 * runs or after about 3 s. printable() escapes every name and message before it is printed.
 */
#include "manager/Headless.h"

#include "manager/TunnelManager.h"
#include "pac/PacServer.h"
#include "platform/SingleInstance.h"
#include "sync/FolderSync.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A signal handler may only do async-signal-safe work, so onSignal writes one byte to end [1] and
// the event loop reads end [0].
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // write() is async-signal-safe; the byte's value is never looked at, only its arrival.
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

bool needsEscape(char32_t c)
{
    // C0 controls, DEL and C1 controls, line and paragraph separators, and the direction
    // embeddings and overrides (U+202A–202E) and isolates (U+2066–2069).
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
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

void sayStatus(const SSHHost &host, const ConnectionStatus &status)
{
    say(Headless::printable(host.name) + u": "_s + Headless::printable(statusText(status)));
}

} // namespace

namespace Headless {

QString printable(const QString &text)
{
    // Decoding to code points keeps a surrogate pair together as one character for the test.
    const QList<uint> codes = text.toUcs4();
    // Usual case: nothing to escape, so the text is returned without building a copy.
    if (std::none_of(codes.begin(), codes.end(), needsEscape))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const uint c : codes) {
        if (!needsEscape(c)) {
            out.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
            continue;
        }
        switch (c) {
        case u'\n': out += u"\\n"_s; break;
        case u'\r': out += u"\\r"_s; break;
        case u'\t': out += u"\\t"_s; break;
        default:
            out += c <= 0xFF ? u"\\x%1"_s.arg(c, 2, 16, QChar(u'0')) : u"\\u{%1}"_s.arg(c, 4, 16, QChar(u'0'));
        }
    }
    return out;
}

int run(int argc, char **argv, SingleInstance *instance)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Ferrobay"_s);

    // Made before any handler is installed, so onSignal never writes to -1; close-on-exec keeps
    // both ends out of the ssh children. A failure here returns 1 before anything has started.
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

    if (instance) {
        // Later starts reach this instance; headless mode can only log their request for a window.
        instance->listen();
        QObject::connect(instance, &SingleInstance::showMainWindowRequested, &app, [] {
            say(u"another start asked for the main window, which headless mode does not have"_s);
        });
    }

    TunnelManager manager;
    QObject::connect(&manager, &TunnelManager::statusChanged, &app, [&manager](const QUuid &id) {
        if (auto host = manager.host(id))
            sayStatus(*host, manager.status(id));
    });
    // One line per failed forward, each once: during a run the list only grows, and it is
    // emptied when the host starts again.
    QHash<QUuid, qsizetype> reportedFailures;
    QObject::connect(&manager, &TunnelManager::forwardFailuresChanged, &app, [&](const QUuid &id) {
        const QList<ForwardFailure> failures = manager.forwardFailures(id);
        qsizetype &reported = reportedFailures[id];
        // The clamp handles a list emptied by a new run: with 2 reported and the list now empty,
        // the counter drops to 0 and the next run's failures print from the first.
        reported = std::min(reported, failures.size());
        const auto host = manager.host(id);
        for (; reported < failures.size(); ++reported) {
            if (host)
                say(printable(host->name) + u": "_s + printable(failures[reported].text()));
        }
    });
    manager.followSystemEvents();
    if (const QString kept = manager.corruptHostsFileBackup(); !kept.isEmpty())
        say(u"%1 could not be read as a host list; it was kept as %2 and the list starts empty"_s
                .arg(manager.hostsFile(), kept));
    say(u"running headless with %1 host(s) from %2; logs in %3; stop with Ctrl-C or SIGTERM"_s
            .arg(manager.hosts().size())
            .arg(manager.hostsFile(), manager.logDir()));
    // Listening prints the URL, a server that failed prints its error, and no server prints
    // nothing.
    if (PacServer *pac = manager.pacServer(); pac && pac->isListening())
        say(u"proxy auto-config at "_s + pac->url());
    else if (pac)
        say(u"proxy auto-config not served: "_s + pac->errorString());
    if (FolderSync *sync = manager.folderSync(); sync && sync->hasFolder())
        say(u"following the sync file "_s + sync->syncFilePath());
    // Hosts connected during construction announced themselves before anyone listened.
    const QHash<QUuid, ConnectionStatus> statuses = manager.statuses();
    // Only hosts the supervisor keeps a record for are printed.
    for (const SSHHost &host : manager.hosts()) {
        if (statuses.contains(host.id))
            sayStatus(host, manager.status(host.id));
    }

    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        // After draining the byte, the notifier is switched off so a second Ctrl-C during shutdown
        // does not start the stop again.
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
        // The tick count lives in a dynamic property of the timer; the check comes before the
        // increment, so the 602nd timeout (ticks 601) quits, about 3 s at 5 ms.
        QObject::connect(poll, &QTimer::timeout, &app, [&manager, poll] {
            if (manager.runningProcessCount() == 0 || poll->property("ticks").toInt() > 600) {
                QCoreApplication::quit();
                return;
            }
            poll->setProperty("ticks", poll->property("ticks").toInt() + 1);
        });
        poll->start(5);
    });
    // Returns once one of the quit() calls runs; the manager is destroyed as run() returns.
    return app.exec();
}

} // namespace Headless
