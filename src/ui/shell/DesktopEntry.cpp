// The entry point that main.cpp resolves in desktop mode.
#include "platform/SingleInstance.h"
#include "ui/shell/FerrobayApp.h"
#include "ui/shell/SymbolIcon.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// `instance` holds this user's single-instance lock (main.cpp took it before picking the mode).
extern "C" Q_DECL_EXPORT int ferrobay_run_desktop(int argc, char **argv, SingleInstance *instance)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferrobay"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ferrobay"));
    QApplication::setDesktopFileName(QStringLiteral("ferrobay"));
    QApplication::setWindowIcon(SymbolIcon::icon(QStringLiteral("network")));

    // SIGTERM and Ctrl-C quit like the menu's Quit: every ssh process is stopped first.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        // A closed terminal ends the application the same way.
        sigaction(SIGHUP, &action, nullptr);
    }
    // A closed standard error must not end the application with its tunnels.
    std::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&notifier] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        notifier.setEnabled(false);
        QCoreApplication::quit();
    });

    FerrobayApp ferrobay;
    // A later start of Ferrobay asks for the main window instead of running a second manager.
    if (instance) {
        instance->listen();
        QObject::connect(instance, &SingleInstance::showMainWindowRequested, &app,
                         [&ferrobay] { ferrobay.openWindow(QStringLiteral("main")); });
    }
    // Network regained and waking from sleep reconnect the tunnels at once.
    ferrobay.manager().followSystemEvents();
    ferrobay.start();
    return app.exec();
}
