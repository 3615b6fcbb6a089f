// The tray menu: its items per state, toggling and bulk actions from it, the icon, and the
// window items.
#include "ShellFixture.h"
#include "UpdateHost.h"
#include "ui/shell/MenuBarContent.h"
#include "ui/shell/MenuBarHostItem.h"
#include "ui/shell/MenuBarIcon.h"
#include "ui/shell/WindowRegistry.h"

#include <QApplication>
#include <QMenu>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The visible items, top to bottom; "-" for a separator, host items as "● name".
QStringList shownItems(QMenu *menu)
{
    // Hidden actions are skipped, so an item that exists but is not visible leaves no trace in the
    // list. Host items are told apart from plain items by their type, not their text, so a host
    // named like a menu command still gets the dot prefix.
    QStringList items;
    for (QAction *action : menu->actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator())
            items << u"-"_s;
        else if (qobject_cast<MenuBarHostItem *>(action))
            items << u"\u25CF "_s + shownText(action->text());
        else
            items << shownText(action->text());
    }
    return items;
}

// Looks the action up by its object name; findChild returns nullptr when no child has that name.
QAction *item(QMenu *menu, const QString &name)
{
    return menu->findChild<QAction *>(name);
}

// Scans every host item and matches on the host id rather than the shown text, so renamed hosts
// are still found; returns nullptr when no item carries that id.
MenuBarHostItem *hostItem(QMenu *menu, const QUuid &id)
{
    for (auto *action : menu->findChildren<MenuBarHostItem *>()) {
        if (action->hostId() == id)
            return action;
    }
    return nullptr;
}

// Each sRGB channel (0..1) is linearised, divided by 12.92 up to 0.03928 and raised to the power
// 2.4 above it, and the three are weighted 0.2126, 0.7152 and 0.0722. Pure white gives 1.0 and
// pure black gives 0.
double luminance(const QColor &color)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The ratio divides the lighter luminance by the darker, each plus 0.05, so the order of the
// arguments does not matter and the result lies between 1 and 21; white against black gives 1.05 /
// 0.05 = 21.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Each slot builds its own fixture and app, so no test sees hosts, windows or tunnel state left by
// another.
class TestTrayMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyListHasBothBulkItemsDisabled();
    void itemsInOrderWithHosts();
    void connectAllConnectsOnlyIdleHosts();
    void errorCountsAsIdleAndShowsRed();
    void hostItemToggles();
    void followsTheListAndStatuses();
    void disconnectedDotReadsOnLightAndDarkMenus();
    void windowItemsOpenOneWindowEach();
    void updateItemFollowsTheUpdater();
};

void TestTrayMenu::emptyListHasBothBulkItemsDisabled()
{
    ShellFixture fixture;
    FerrobayApp &app = fixture.start({});
    QMenu *menu = app.menuContent().menu();
    // The two adjacent separators enclose the host section, which is empty when there are no
    // hosts.
    QCOMPARE(shownItems(menu), (QStringList{u"Connect All"_s, u"Disconnect All"_s, u"-"_s, u"-"_s,
                                            u"Add Proxy Exception\u2026"_s, u"-"_s, u"Open Main Window"_s,
                                            u"Settings"_s, u"About Ferrobay"_s, u"-"_s, u"Quit Ferrobay"_s}));
    QVERIFY(!item(menu, u"connectAll"_s)->isEnabled());
    QVERIFY(!item(menu, u"disconnectAll"_s)->isEnabled());
    // With no host connected the tray icon uses the slashed symbol.
    QCOMPARE(app.menuIcon().symbolName(), u"network.slash"_s);
    // No item has a shortcut.
    for (QAction *action : menu->actions())
        QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
}

void TestTrayMenu::itemsInOrderWithHosts()
{
    ShellFixture fixture;
    FerrobayApp &app = fixture.start({ShellFixture::host(u"Prod & Co"_s), ShellFixture::host(u"Staging"_s)});
    QCOMPARE(shownItems(app.menuContent().menu()),
             (QStringList{u"Connect All"_s, u"Disconnect All"_s, u"-"_s, u"\u25CF Prod & Co"_s, u"\u25CF Staging"_s,
                          u"-"_s, u"Add Proxy Exception\u2026"_s, u"-"_s, u"Open Main Window"_s, u"Settings"_s,
                          u"About Ferrobay"_s, u"-"_s, u"Quit Ferrobay"_s}));
}

void TestTrayMenu::connectAllConnectsOnlyIdleHosts()
{
    ShellFixture fixture;
    const SSHHost busy = ShellFixture::host(u"busy"_s), idle = ShellFixture::host(u"idle"_s);
    FerrobayApp &app = fixture.start({busy, idle});
    QMenu *menu = app.menuContent().menu();
    TunnelManager &manager = fixture.manager();
    // The first host is connected before the bulk actions are tried, so the menu sees one active
    // and one idle host. QTRY_VERIFY keeps the event loop running until the tunnel has a process
    // id.
    manager.connect(busy);
    QTRY_VERIFY(manager.processId(busy.id) > 0);
    // The process id is kept so that a later check can show Connect All left this tunnel alone
    // instead of restarting it.
    const qint64 busyProcess = manager.processId(busy.id);
    // With one host active and one idle, both bulk actions apply, and the icon switches to the
    // connected symbol.
    QVERIFY(item(menu, u"connectAll"_s)->isEnabled());
    QVERIFY(item(menu, u"disconnectAll"_s)->isEnabled());
    QCOMPARE(app.menuIcon().symbolName(), u"network"_s);

    item(menu, u"connectAll"_s)->trigger();
    // Triggering is synchronous: the idle host is already Connecting before any event is
    // processed.
    QCOMPARE(manager.status(idle.id).kind, ConnectionStatus::Connecting);
    QTRY_VERIFY(manager.processId(idle.id) > 0);
    QCOMPARE(manager.processId(busy.id), busyProcess); // not restarted
    // Once every host is active nothing is left to connect, so Connect All is disabled again.
    QVERIFY(!item(menu, u"connectAll"_s)->isEnabled());

    item(menu, u"disconnectAll"_s)->trigger();
    // Disconnect All sets both hosts to Disconnected at once, without waiting, and afterwards
    // neither bulk action has work to do.
    QCOMPARE(manager.status(busy.id).kind, ConnectionStatus::Disconnected);
    QCOMPARE(manager.status(idle.id).kind, ConnectionStatus::Disconnected);
    QVERIFY(!item(menu, u"disconnectAll"_s)->isEnabled());
    QCOMPARE(app.menuIcon().symbolName(), u"network.slash"_s);
}

void TestTrayMenu::errorCountsAsIdleAndShowsRed()
{
    ShellFixture fixture;
    const SSHHost failing = ShellFixture::host(u"failing"_s, u"fail.example"_s);
    FerrobayApp &app = fixture.start({failing});
    QMenu *menu = app.menuContent().menu();
    TunnelManager &manager = fixture.manager();
    manager.connect(failing);
    // The test waits for the attempt on this host to end in Error.
    QTRY_COMPARE(manager.status(failing.id).kind, ConnectionStatus::Error);
    // An errored host shows the red dot 0xFF, 0x3B, 0x30.
    QCOMPARE(hostItem(menu, failing.id)->dotColor(), QColor(0xFF, 0x3B, 0x30));
    // A host in Error counts as idle: Connect All is enabled, Disconnect All is not, and the icon
    // stays slashed.
    QVERIFY(item(menu, u"connectAll"_s)->isEnabled());
    QVERIFY(!item(menu, u"disconnectAll"_s)->isEnabled());
    QCOMPARE(app.menuIcon().symbolName(), u"network.slash"_s);
    // Connect All also picks up an errored host; it goes straight to Connecting, and its dot
    // changes to the connecting colour #ffcc00.
    item(menu, u"connectAll"_s)->trigger();
    QCOMPARE(manager.status(failing.id).kind, ConnectionStatus::Connecting);
    QCOMPARE(hostItem(menu, failing.id)->dotColor().name(), u"#ffcc00"_s);
}

void TestTrayMenu::hostItemToggles()
{
    ShellFixture fixture;
    const SSHHost host = ShellFixture::host(u"one"_s);
    FerrobayApp &app = fixture.start({host});
    MenuBarHostItem *entry = hostItem(app.menuContent().menu(), host.id);
    QVERIFY(entry);
    // The host item toggles: the first trigger starts the tunnel, and the second stops it.
    entry->trigger();
    QVERIFY(fixture.manager().isActive(host));
    entry->trigger();
    QCOMPARE(fixture.manager().status(host.id).kind, ConnectionStatus::Disconnected);
}

void TestTrayMenu::followsTheListAndStatuses()
{
    ShellFixture fixture;
    const SSHHost a = ShellFixture::host(u"a"_s), b = ShellFixture::host(u"b"_s);
    FerrobayApp &app = fixture.start({a, b});
    QMenu *menu = app.menuContent().menu();
    TunnelManager &manager = fixture.manager();

    // A rename changes that item in place.
    MenuBarHostItem *itemA = hostItem(menu, a.id);
    // The rename goes through updateHost with the same id, so the menu must change the existing
    // item rather than add a new one.
    SSHHost renamed = a;
    renamed.name = u"alpha"_s;
    manager.updateHost(renamed);
    // Comparing pointers shows that the item object was kept, not rebuilt.
    QCOMPARE(hostItem(menu, a.id), itemA);
    QCOMPARE(itemA->text(), u"alpha"_s);

    const SSHHost c = ShellFixture::host(u"c"_s);
    manager.appendHost(c);
    // The new host is appended and then moved to the front of the list.
    manager.moveHosts({c.id}, 0);
    // mid(3, 3) skips Connect All, Disconnect All and the first separator, which leaves exactly
    // the three host rows; QTRY_COMPARE lets the event loop run until the menu shows c first.
    QTRY_COMPARE(shownItems(menu).mid(3, 3), (QStringList{u"\u25CF c"_s, u"\u25CF alpha"_s, u"\u25CF b"_s}));
    manager.deleteHost(b.id);
    // Deleting b leaves the two host items for c and alpha.
    QTRY_COMPARE(menu->findChildren<MenuBarHostItem *>().size(), 2);

    manager.connect(c);
    // Right after connect the host is Connecting: its dot is #ffcc00, and the icon already shows
    // the connected symbol without waiting for a process.
    QCOMPARE(hostItem(menu, c.id)->dotColor().name(), u"#ffcc00"_s);
    QCOMPARE(app.menuIcon().symbolName(), u"network"_s);
}

void TestTrayMenu::disconnectedDotReadsOnLightAndDarkMenus()
{
    ShellFixture fixture;
    const SSHHost host = ShellFixture::host(u"one"_s);
    FerrobayApp &app = fixture.start({host});
    const QColor dot = hostItem(app.menuContent().menu(), host.id)->dotColor();
    // The disconnected dot must not be white, and it must keep a contrast of at least 3.0 against
    // both the light grey 0xF6 and the dark grey 0x2B menu background; on failure the message
    // names the dot colour.
    QVERIFY(dot != QColor(Qt::white));
    QVERIFY2(contrast(dot, QColor(0xF6, 0xF6, 0xF6)) >= 3.0, qPrintable(dot.name()));
    QVERIFY2(contrast(dot, QColor(0x2B, 0x2B, 0x2B)) >= 3.0, qPrintable(dot.name()));
}

void TestTrayMenu::windowItemsOpenOneWindowEach()
{
    ShellFixture fixture;
    FerrobayApp &app = fixture.start({});
    QMenu *menu = app.menuContent().menu();
    // Each pair is a window identifier, which is also the object name of its menu item, and the
    // title that window must carry.
    const QList<std::pair<QString, QString>> windows = {
        {u"main"_s, u"Ferrobay"_s},
        {u"settings"_s, u"Settings"_s},
        {u"about"_s, u"About Ferrobay"_s},
        {u"quick-exception"_s, u"Add Proxy Exception"_s},
    };
    for (const auto &[identifier, title] : windows) {
        // The item is triggered twice. The registry must return the same widget the second time,
        // and only one visible top-level window may carry the title, so a second trigger shows the
        // existing window instead of making a copy.
        item(menu, identifier)->trigger();
        QWidget *window = app.windows().window(identifier);
        QVERIFY2(window, qPrintable(identifier));
        QCOMPARE(window->windowTitle(), title);
        QVERIFY(window->isVisible());
        item(menu, identifier)->trigger();
        QCOMPARE(app.windows().window(identifier), window);
        int titled = 0;
        // Adds one for each visible top-level widget with this title; the bool converts to 0 or 1.
        for (QWidget *top : QApplication::topLevelWidgets())
            titled += top->isVisible() && top->windowTitle() == title;
        QCOMPARE(titled, 1);
    }
    // Closing deletes it; opening again builds a fresh one.
    QPointer<QWidget> about = app.windows().window(u"about"_s);
    about->close();
    QTRY_VERIFY(!about);
    // After the old window is gone, the same item still opens a new About window.
    item(menu, u"about"_s)->trigger();
    QVERIFY(app.windows().window(u"about"_s));
}

void TestTrayMenu::updateItemFollowsTheUpdater()
{
    UpdateHost feed;
    // The feed announces version 99.0, but its download url names a path the feed never serves, so
    // the install started later has to fail.
    feed.serve(u"/ferrobay/appcast.json"_s,
               R"({"version":"99.0","url":")" + feed.url(u"/missing.zip"_s).toUtf8() + R"(","sha256":"00"})");
    ShellFixture fixture;
    // Runs from an installed bundle of version 1.0, so the updater looks for updates at all.
    const QString bundle = fixture.home().write(
        u"Ferrobay.app/Contents/Info.plist"_s,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>CFBundleIdentifier</key>\n\t<string>com.ferrobay.app</string>\n"
        "\t<key>CFBundleShortVersionString</key>\n\t<string>1.0</string>\n</dict>\n</plist>\n").section(u'/', 0, -3);
    fixture.home().write(u"Ferrobay.app/Contents/MacOS/Ferrobay"_s, "#!/bin/sh\nexit 0\n");
    // The executable path is set before start, so the app sees itself as running inside the bundle
    // written above.
    fixture.executablePath = bundle + u"/Contents/MacOS/Ferrobay"_s;
    FerrobayApp &app = fixture.start({});
    QMenu *menu = app.menuContent().menu();
    QAction *update = item(menu, u"updateItem"_s);
    // The update item exists from the start but stays hidden until a newer version is found.
    QVERIFY(!update->isVisible());

    app.updater().setFeedURL(feed.url(u"/ferrobay/appcast.json"_s));
    app.updater().check(true);
    // The check runs in the background, so the test waits for the item to appear.
    QTRY_VERIFY(update->isVisible());
    QCOMPARE(shownText(update->text()), u"Update to v99.0 & Relaunch"_s);
    // Once visible, the update item sits at the very top, followed by a separator.
    QCOMPARE(shownItems(menu).mid(0, 3), (QStringList{u"Update to v99.0 & Relaunch"_s, u"-"_s, u"Connect All"_s}));
    QVERIFY(update->isEnabled());

    // While the install runs the item stays and is disabled; after it failed (the download is
    // not there) it is enabled again.
    QList<std::pair<bool, bool>> whileBusy;
    // The handler is connected before the trigger, so it catches every time busy turns on. Each
    // time it records whether the item is visible and enabled; the list and the item are captured
    // by reference and outlive the install.
    connect(&app.updater(), &Updater::busyChanged, this, [&] {
        if (app.updater().isBusy())
            whileBusy << std::pair{update->isVisible(), update->isEnabled()};
    });
    QSignalSpy failed(&app.updater(), &Updater::installFailed);
    update->trigger();
    QTRY_COMPARE(failed.size(), 1);
    // Exactly one busy phase was seen, and during it the item stayed visible but was disabled.
    QCOMPARE(whileBusy, (QList<std::pair<bool, bool>>{{true, false}}));
    QVERIFY(update->isVisible());
    QVERIFY(update->isEnabled());
}

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
