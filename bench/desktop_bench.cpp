// The desktop windows with 1,000 hosts, offscreen: how long the main window takes to open, and
// the longest single event-loop turn while scrolling the list, searching and typing a host's
// name in the editor (each keystroke regenerates the PAC and updates the tray menu).
// Usage: desktop_bench [HOSTS]        (the bench writes its hosts into a temporary home)
//        desktop_bench --write-hosts FILE [HOSTS]   (only writes a hosts.json)
#include "model/HostJson.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/FerrobayApp.h"
#include "ui/shell/HostDetailView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/WindowRegistry.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QList<SSHHost> makeHosts(int count)
{
    QList<SSHHost> hosts;
    for (int i = 0; i < count; ++i) {
        SSHHost host;
        // Names are the index zero-padded to four digits plus "db" when the index is a multiple of
        // three, otherwise "web": 0 gives "host-0000 db" and 7 gives "host-0007 web".
        host.name = u"host-%1 %2"_s.arg(i, 4, 10, QChar(u'0')).arg(i % 3 ? u"web"_s : u"db"_s);
        host.hostname = u"h%1.example.org"_s.arg(i);
        host.username = u"deploy"_s;
        host.connectOnStartup = false;
        ForwardingRule dynamic;
        dynamic.type = ForwardingType::Dynamic;
        dynamic.bindAddress = u"localhost"_s;
        // Bind ports are offset by the index, so each host has its own. With 1,000 hosts the
        // dynamic ports run 21000 to 21999 and the local ports 30000 to 30999, and the two ranges
        // never overlap.
        dynamic.bindPort = 21000 + i;
        dynamic.pacPatterns = u"*.zone%1.example\n*.corp%1.example"_s.arg(i);
        ForwardingRule local;
        local.bindAddress = u"127.0.0.1"_s;
        local.bindPort = 30000 + i;
        local.targetAddress = u"db.internal"_s;
        local.targetPort = 5432;
        host.forwardingRules = {dynamic, local};
        hosts << host;
    }
    return hosts;
}

// Runs `step` and then the event loop, `steps` times, and reports the longest of these turns:
// the time the loop could not answer anything else.
void measure(const std::function<void()> &step, int steps, const char *what)
{
    qint64 worst = 0;
    QElapsedTimer timer;
    for (int i = 0; i < steps; ++i) {
        timer.start();
        step();
        QCoreApplication::processEvents();
        // The timer spans both the step and the event-loop pass, so slow work that a step only
        // queues is still counted in that turn.
        worst = std::max(worst, timer.nsecsElapsed());
    }
    std::printf("%-34s longest turn %6.2f ms  (%d steps)\n", what, worst / 1e6, steps);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--write-hosts") == 0) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // The host count comes from the optional third argument, with 1,000 by default; a
        // non-numeric count makes atoi return 0, which writes an empty list.
        file.write(HostJson::encodeList(makeHosts(argc > 3 ? atoi(argv[3]) : 1000)));
        return 0;
    }
    // Offscreen rendering is chosen only when the caller has not picked a platform, and it must be
    // set before QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 1000;

    QTemporaryDir home;
    // Home and XDG directories point into the temporary directory before FerrobayApp exists, so
    // the app's files are created there and vanish with it.
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        qputenv(name, home.path().toUtf8());
    QSettings settings(home.path() + u"/settings.conf"_s, QSettings::IniFormat);
    settings.setValue(u"autoUpdate"_s, false);
    FerrobayApp::Options options;
    options.manager.hostsFile = home.path() + u"/hosts.json"_s;
    options.manager.logDir = home.path() + u"/logs"_s;
    options.manager.askpassDir = home.path();
    options.manager.settings = &settings;
    // No PAC server is started for this run.
    options.manager.startPacServer = false;
    options.updater.settings = &settings;
    {
        QFile file(options.manager.hostsFile);
        file.open(QIODevice::WriteOnly);
        file.write(HostJson::encodeList(makeHosts(count)));
    }

    QElapsedTimer total;
    total.start();
    FerrobayApp ferrobay(std::move(options));
    // This covers only FerrobayApp's constructor and is printed as the manager and tray-menu time.
    const double constructed = total.nsecsElapsed() / 1e6;
    QElapsedTimer open;
    open.start();
    ferrobay.openWindow(u"main"_s);
    auto *window = qobject_cast<MainWindow *>(ferrobay.windows().window(u"main"_s));
    window->resize(1000, 640);
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "the main window was not exposed\n");
    // grab() renders the whole window into a pixmap, so the open time includes one complete paint.
    window->grab(); // one full paint
    const double opened = open.nsecsElapsed() / 1e6;
    std::printf("%d hosts: manager, tray menu        %8.2f ms\n", count, constructed);
    std::printf("%d hosts: main window open+paint    %8.2f ms\n", count, opened);

    auto *list = window->findChild<QListView *>(u"hostList"_s);
    QScrollBar *bar = list->verticalScrollBar();
    measure([&] {
        // Each step moves down by one page, clamped to the maximum; once the bottom is reached,
        // the remaining steps leave the value unchanged.
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        // repaint() paints synchronously, so the viewport's paint cost falls inside the measured
        // turn.
        list->viewport()->repaint();
    }, 60, "scrolling a page at a time");

    auto *search = window->findChild<QLineEdit *>(u"search"_s);
    const QString query = u"db 0"_s;
    int typed = 0;
    measure([&] {
        if (typed < query.size()) {
            // With the four-character query "db 0", steps one to four type 'd', 'b', ' ' and '0',
            // and steps five to eight send backspaces that erase it.
            QTest::keyClick(search, query.at(typed++).toLatin1());
        } else {
            QTest::keyClick(search, Qt::Key_Backspace);
        }
        list->viewport()->repaint();
    }, 8, "searching (type and erase)");
    // The search is cleared so that the editor measurement starts with the unfiltered list.
    search->clear();

    // This selects the middle host (index 500 of 1,000), then runs the event loop once so the
    // detail view can load it.
    window->content()->setSelectedID(ferrobay.manager().hosts().at(count / 2).id);
    QCoreApplication::processEvents();
    QLineEdit *name = nullptr;
    // The name field is located by its placeholder; if several match, the last one wins, and if
    // none match, the editor measurement below is skipped.
    for (QLineEdit *edit : window->content()->detail()->findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == u"Name"_s)
            name = edit;
    }
    if (name) {
        measure([&] {
            QTest::keyClick(name, 'x');
            list->viewport()->repaint();
        }, 30, "typing a host name in the editor");
    }
    return 0;
}
