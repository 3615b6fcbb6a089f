// Renders the desktop windows offscreen to PNG files: the main window with tunnels in several
// states, the host editor's three tabs, the new-host sheet and the tray menu.
// Usage: QT_QPA_PLATFORM=offscreen ferrobay-screenshots OUTPUT_DIR
#include "model/HostJson.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/EditorWidgets.h"
#include "ui/shell/FerrobayApp.h"
#include "ui/shell/HostDetailView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/MenuBarContent.h"
#include "ui/shell/WindowRegistry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Pumps the event loop until ms milliseconds of wall time have passed, handling events in slices
// of at most 10 ms so that timers, process output and repaints all run before a grab; it never
// returns early, even when no events are pending.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// connectOnStartup is false, so only the explicit connect calls in main decide which state each
// host is in.
SSHHost makeHost(const QString &name, const QString &hostname, const QString &user = {})
{
    SSHHost host;
    host.name = name;
    host.hostname = hostname;
    host.username = user;
    host.connectOnStartup = false;
    return host;
}

// The target, port and pattern parameters default to empty and 0, which is how the dynamic rules
// below are built.
ForwardingRule rule(ForwardingType type, const QString &bind, qint64 bindPort, const QString &target = {},
                    qint64 targetPort = 0, const QString &patterns = {})
{
    ForwardingRule r;
    r.type = type;
    r.bindAddress = bind;
    r.bindPort = bindPort;
    r.targetAddress = target;
    r.targetPort = targetPort;
    r.pacPatterns = patterns;
    return r;
}

// Grabs the widget's rendered pixels, reports each path on stderr as wrote or FAILED, and returns
// the result so main can fold every save into one exit code.
bool save(QWidget *widget, const QString &path)
{
    const bool ok = widget->grab().save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, because the platform plugin is chosen then; a
    // platform the caller already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Ferrobay"_s);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"screenshots"_s;
    QDir().mkpath(out);

    // A private home: nothing of the user's is read or written.
    QTemporaryDir home;
    // All four variables point at the same temporary directory, which is removed when home goes
    // out of scope at the end of main.
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        qputenv(name, home.path().toUtf8());
    QSettings settings(home.path() + u"/settings.conf"_s, QSettings::IniFormat);
    settings.setValue(u"autoUpdate"_s, false);
    const QString ssh = home.path() + u"/fake-ssh"_s;
    {
        QFile script(ssh);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nfor last; do :; done\n"
                     "case \"$last\" in *unreachable*) echo 'ssh: connect to host db.unreachable.example port 22: "
                     "Connection refused' >&2; exit 255 ;; esac\nexec sleep 600\n");
        // Owner read, write and execute are needed so the script can be started as sshProgram.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    SSHHost prod = makeHost(u"Production"_s, u"bastion.corp.example"_s, u"deploy"_s);
    prod.tags = u"work, eu-west"_s;
    prod.forwardingRules = {rule(ForwardingType::Local, u"127.0.0.1"_s, 5432, u"db.internal"_s, 5432),
                            rule(ForwardingType::Remote, QString(), 8080, u"localhost"_s, 3000),
                            rule(ForwardingType::Dynamic, u"localhost"_s, 21000, {}, 0, u"*.corp.example\n*.internal"_s),
                            rule(ForwardingType::Local, u"127.0.0.1"_s, 5432, u"replica.internal"_s, 5432)};
    SSHHost staging = makeHost(u"Staging"_s, u"staging.example.org"_s, u"ops"_s);
    SSHHost analytics = makeHost(u"Analytics DB"_s, u"db.unreachable.example"_s);
    SSHHost home_ = makeHost(u"Home Lab"_s, u"homelab"_s);
    home_.useSSHConfigAlias = true;
    SSHHost socks = makeHost(u"SOCKS via Frankfurt"_s, u"fra1.vpn.example"_s, u"me"_s);
    socks.forwardingRules = {rule(ForwardingType::Dynamic, u"localhost"_s, 21001)};
    // These same local copies are later passed to connect and their ids used for status lookups,
    // so they must match what is written to hosts.json.
    const QList<SSHHost> hosts = {prod, staging, analytics, home_, socks};

    FerrobayApp::Options options;
    options.manager.hostsFile = home.path() + u"/hosts.json"_s;
    options.manager.logDir = home.path() + u"/logs"_s;
    options.manager.askpassDir = home.path();
    options.manager.settings = &settings;
    options.manager.sshProgram = ssh;
    options.manager.startPacServer = false;
    // A tenth of a second per second: connecting takes four real seconds, and the failing host
    // waits six before it retries, so each state holds while the pictures are taken.
    options.manager.second = std::chrono::milliseconds(100);
    // At 100 ms per scaled second, 40 gives the four-second connect and a base and cap of 60 give
    // a fixed six-second retry wait.
    options.manager.settleSeconds = 40;
    options.manager.backoffBaseSeconds = 60;
    options.manager.backoffCapSeconds = 60;
    // Tunnels that connect now count as connected since 2 h 17 min ago.
    auto shift = std::make_shared<qint64>(2 * 3600 + 17 * 60);
    options.manager.clock = [shift] { return QDateTime::currentDateTime().addSecs(-*shift); };
    options.updater.settings = &settings;
    {
        QFile file(options.manager.hostsFile);
        file.open(QIODevice::WriteOnly);
        // Written before the app is constructed from options that point at this file.
        file.write(HostJson::encodeList(hosts));
    }
    FerrobayApp ferrobay(std::move(options));
    TunnelManager &manager = ferrobay.manager();

    // Production and SOCKS connected, Analytics failing, Staging connecting, Home Lab idle.
    manager.connect(prod);
    manager.connect(socks);
    manager.connect(analytics);
    // Waits up to 20 real seconds, polling every 50 ms, for Production and SOCKS to reach
    // Connected; on timeout the pictures are still taken in whatever state exists.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000
           && (manager.status(prod.id).kind != ConnectionStatus::Connected
               || manager.status(socks.id).kind != ConnectionStatus::Connected))
        settle(50);
    *shift = 0;
    // Still connecting while the pictures are taken.
    manager.connect(staging);
    settle(50);

    ferrobay.openWindow(u"main"_s);
    auto *window = qobject_cast<MainWindow *>(ferrobay.windows().window(u"main"_s));
    window->resize(1040, 680);
    // Selecting Production makes the detail view and the editor tabs grabbed below show its four
    // rules.
    window->content()->setSelectedID(prod.id);
    settle(200);
    bool ok = save(window, out + u"/main-window.png"_s);

    // With no detail view, the three editor pictures are skipped.
    if (HostDetailView *detail = window->content()->detail()) {
        const QStringList tabs = {u"general"_s, u"connection"_s, u"advanced"_s};
        for (int tab = 0; tab < tabs.size(); ++tab) {
            detail->editor()->setCurrentTab(tab);
            settle(50);
            // save is called before && ok, so every picture is still attempted after an earlier
            // failure.
            ok = save(detail, out + u"/editor-"_s + tabs.at(tab) + u".png"_s) && ok;
        }
        // Returns the editor to its first tab.
        detail->editor()->setCurrentTab(0);
    }

    window->content()->showNewHostSheet();
    settle(100);
    if (QDialog *sheet = window->content()->newHostSheet()) {
        ok = save(sheet, out + u"/new-host-sheet.png"_s) && ok;
        sheet->close();
    }

    QMenu *menu = ferrobay.menuContent().menu();
    // The menu must be shown before it can be grabbed.
    menu->popup(QPoint(0, 0));
    settle(100);
    ok = save(menu, out + u"/tray-menu.png"_s) && ok;
    menu->hide();

    manager.terminateAllProcesses();
    // Exits 1 if any picture failed to save.
    return ok ? 0 : 1;
}
