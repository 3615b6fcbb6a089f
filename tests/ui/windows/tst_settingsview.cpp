// The settings window driven offscreen: pane search and selection, the remembered pane, the
// snippets and their Copied state, the PAC pane (count, import report), the sync folder, launch
// at login and the Updates pane of an installed copy.
#include "WindowFixture.h"

#include "update/UpdateHost.h"

#include "mcp/MCPServer.h"
#include "platform/LoginItem.h"
#include "platform/Settings.h"
#include "sync/FolderSync.h"
#include "ui/windows/ClaudeCodeSnippets.h"
#include "ui/windows/FilePanel.h"
#include "ui/windows/SettingsSidebarDelegate.h"
#include "ui/windows/SettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Walks every row of the pane list and keeps the text of the rows that are not hidden, in list
// order, so comparing the result with an expected list checks both the filtering and the order.
// The list is looked up and dereferenced directly, so the view must have a child named paneList.
QStringList visibleTitles(const SettingsView &view)
{
    auto *list = view.findChild<QListWidget *>(u"paneList"_s);
    QStringList titles;
    for (int row = 0; row < list->count(); ++row) {
        if (!list->isRowHidden(row))
            titles.append(list->item(row)->text());
    }
    return titles;
}

// Looks up the push button by object name and dereferences it straight away, so the named button
// must exist in the view.
QString buttonText(const SettingsView &view, const char *name)
{
    return view.findChild<QPushButton *>(QLatin1StringView(name))->text();
}

// Polls up to 100 times, about one second in total, for a message box named importReport.
// QTest::qWait spins the event loop between tries, so work queued by the click gets a chance to
// create the alert. It returns null if none appears, which the caller checks with QVERIFY.
QMessageBox *waitForAlert(QWidget *window)
{
    QMessageBox *alert = nullptr;
    for (int i = 0; i < 100 && !alert; ++i) {
        alert = window->findChild<QMessageBox *>(u"importReport"_s);
        if (!alert)
            QTest::qWait(10);
    }
    return alert;
}

} // namespace

// Each slot builds its own WindowFixture and SettingsView, so no window state carries from one
// test to the next. Only paneIsRemembered and launchAtLogin build several views on one fixture, to
// check what survives a reopen.
class TestSettingsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void search_data();
    void search();
    void searchKeepsAVisibleSelection();
    void paneIsRemembered();
    void snippetsCopyAndRevert();
    void snippetTexts_data();
    void snippetTexts();
    void exceptionCount();
    void importReport_data();
    void importReport();
    void syncFolderChooser();
    void launchAtLogin();
    void launchAtLoginFailureShowsRealState();
    void connectionsPane();
    void updatesPaneOfAnInstalledCopy();
    void updatesBadgeFollowsTheUpdater();
};

// Each row gives the text typed into the search field, the titles expected to stay visible in
// sidebar order, and the raw settings value of the selected pane. The full list also fixes the row
// indices used by the other tests: General is 0, Claude Code 3 and Updates 4. When nothing
// matches, the selection stays on the General pane that a new view starts with.
void TestSettingsView::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("selected");
    const QStringList all{u"General"_s, u"Connections"_s, u"PAC Proxy"_s, u"Claude Code"_s, u"Updates"_s};
    QTest::newRow("empty shows all") << QString() << all << u"general"_s;
    QTest::newRow("keyword bastion") << u"bastion"_s << QStringList{u"Connections"_s} << u"connections"_s;
    QTest::newRow("keyword relaunch") << u"relaunch"_s << QStringList{u"Updates"_s} << u"updates"_s;
    // The raw value differs from the title here: the title "PAC Proxy" is stored as "proxy".
    QTest::newRow("title in capitals") << u"PAC"_s << QStringList{u"PAC Proxy"_s} << u"proxy"_s;
    QTest::newRow("sync finds General") << u"sync"_s << QStringList{u"General"_s} << u"general"_s;
    // Whitespace before the query is ignored, and the keyword mcp finds the Claude Code pane even
    // though its title does not contain it.
    QTest::newRow("leading spaces and tabs ignored") << u" \t mcp"_s << QStringList{u"Claude Code"_s} << u"claudeCode"_s;
    QTest::newRow("several panes keep table order") << u"host"_s << QStringList{u"Connections"_s} << u"connections"_s;
    QTest::newRow("nothing matches") << u"zzz"_s << QStringList{} << u"general"_s;
}

// keyClicks types the query one character at a time, so the filter runs on every keystroke as it
// would for a user. The view is shown because isVisible is false for any widget of a hidden
// window; without show() the noResults check could never pass.
void TestSettingsView::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, titles);
    QFETCH(QString, selected);
    WindowFixture fixture;
    SettingsView view(*fixture.manager, *fixture.updater, {});
    view.show();
    QTest::keyClicks(view.findChild<QLineEdit *>(u"search"_s), query);
    QCOMPARE(visibleTitles(view), titles);
    QCOMPARE(SettingsPanes::rawValue(view.pane()), selected);
    QCOMPARE(view.findChild<QLabel *>(u"noResults"_s)->isVisible(), titles.isEmpty());
    // With nothing found the detail keeps the previous pane.
    QCOMPARE(view.findChild<QLabel *>(u"paneTitle"_s)->text(), SettingsPanes::title(view.pane()));
}

// The view is never shown and the query is set directly. Searching for mcp hides the selected
// Connections pane, so the selection moves to Claude Code, and that move is also written to the
// settings. Clearing the query brings back all 5 rows but keeps Claude Code selected, at list row
// 3.
void TestSettingsView::searchKeepsAVisibleSelection()
{
    WindowFixture fixture;
    SettingsView view(*fixture.manager, *fixture.updater, {});
    view.setPane(SettingsPane::Connections);
    view.setQuery(u"mcp"_s);
    QCOMPARE(view.pane(), SettingsPane::ClaudeCode);
    QCOMPARE(Settings::open()->value(Settings::settingsPane).toString(), u"claudeCode"_s);
    view.setQuery(QString());
    QCOMPARE(visibleTitles(view).size(), 5);
    QCOMPARE(view.pane(), SettingsPane::ClaudeCode);
    auto *list = view.findChild<QListWidget *>(u"paneList"_s);
    QCOMPARE(list->currentRow(), 3);
}

// The inner scope destroys the first view. The second view, built on the same fixture and
// therefore the same settings, starts on the pane chosen before: row 4, Updates. Its detail title
// shows that pane too.
void TestSettingsView::paneIsRemembered()
{
    WindowFixture fixture;
    {
        SettingsView view(*fixture.manager, *fixture.updater, {});
        QCOMPARE(view.pane(), SettingsPane::General);
        auto *list = view.findChild<QListWidget *>(u"paneList"_s);
        list->setCurrentRow(4);
        QCOMPARE(view.pane(), SettingsPane::Updates);
    }
    SettingsView reopened(*fixture.manager, *fixture.updater, {});
    QCOMPARE(reopened.pane(), SettingsPane::Updates);
    QCOMPARE(reopened.findChild<QLabel *>(u"paneTitle"_s)->text(), u"Updates"_s);
}

// The extra option carries a 300 ms duration. The test relies on Copied turning back into Copy
// within QTRY_COMPARE's default timeout, and on each click moving the Copied state to the button
// clicked last.
void TestSettingsView::snippetsCopyAndRevert()
{
    WindowFixture fixture;
    SettingsView view(*fixture.manager, *fixture.updater, {}, nullptr, {std::chrono::milliseconds(300)});
    view.setPane(SettingsPane::ClaudeCode);
    view.show();
    auto *copyCommand = view.findChild<QPushButton *>(u"copy-command"_s);
    auto *copyJson = view.findChild<QPushButton *>(u"copy-json"_s);
    const QString executable = MCPServer::executablePath();

    QTest::mouseClick(copyCommand, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), ClaudeCodeSnippets::command(executable));
    QCOMPARE(copyCommand->text(), u"Copied"_s);
    QTest::mouseClick(copyJson, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), ClaudeCodeSnippets::mcpJson(executable));
    // The later copy owns the Copied state; the first timer does not undo it.
    QCOMPARE(copyCommand->text(), u"Copy"_s);
    QCOMPARE(copyJson->text(), u"Copied"_s);
    QTRY_COMPARE(copyJson->text(), u"Copy"_s);
    QCOMPARE(copyCommand->text(), u"Copy"_s);
}

void TestSettingsView::snippetTexts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("command");
    QTest::newRow("plain path, byte for byte") << u"/usr/lib/ferrobay/ferrobay"_s
                                               << u"claude mcp add ferrobay -s user -- /usr/lib/ferrobay/ferrobay --mcp"_s;
    QTest::newRow("blank") << u"/opt/My Apps/ferrobay"_s
                           << u"claude mcp add ferrobay -s user -- '/opt/My Apps/ferrobay' --mcp"_s;
    QTest::newRow("single quote") << u"/home/o'neil/ferrobay"_s
                                  << u"claude mcp add ferrobay -s user -- '/home/o'\\''neil/ferrobay' --mcp"_s;
    QTest::newRow("double quote and backslash") << u"/tmp/a\"b\\c/ferrobay"_s
                                                << u"claude mcp add ferrobay -s user -- '/tmp/a\"b\\c/ferrobay' --mcp"_s;
    QTest::newRow("dollar") << u"/tmp/$HOME/ferrobay"_s << u"claude mcp add ferrobay -s user -- '/tmp/$HOME/ferrobay' --mcp"_s;
}

// The JSON snippet is parsed rather than compared as text, so every row checks that the escaping
// survives a round trip: the command field must equal the path exactly and args must start with
// --mcp. Only the plain path also fixes the exact layout, with two-space indentation and an empty
// env.
void TestSettingsView::snippetTexts()
{
    QFETCH(QString, path);
    QFETCH(QString, command);
    QCOMPARE(ClaudeCodeSnippets::command(path), command);
    const QString json = ClaudeCodeSnippets::mcpJson(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject server = document.object()[u"mcpServers"_s].toObject()[u"ferrobay"_s].toObject();
    QCOMPARE(server[u"command"_s].toString(), path);
    QCOMPARE(server[u"args"_s].toArray().first().toString(), u"--mcp"_s);
    if (path == u"/usr/lib/ferrobay/ferrobay"_s) {
        QCOMPARE(json, u"{\n  \"mcpServers\": {\n    \"ferrobay\": {\n      \"type\": \"stdio\",\n"
                       "      \"command\": \"/usr/lib/ferrobay/ferrobay\",\n      \"args\": [\"--mcp\"],\n"
                       "      \"env\": {}\n    }\n  }\n}"_s);
    }
}

// The count follows changes made on the manager without any interaction with the view. Empty lines
// are not counted, "a.example\n\n  b.example\nc.example\n" gives 3 hosts, and a single entry uses
// the singular "host".
void TestSettingsView::exceptionCount()
{
    WindowFixture fixture;
    SettingsView view(*fixture.manager, *fixture.updater, {});
    auto *count = view.findChild<QLabel *>(u"exceptionCount"_s);
    QCOMPARE(count->text(), u"None"_s);
    fixture.manager->setProxyExceptions(u"a.example"_s);
    QCOMPARE(count->text(), u"1 host"_s);
    fixture.manager->setProxyExceptions(u"a.example\n\n  b.example\nc.example\n"_s);
    QCOMPARE(count->text(), u"3 hosts"_s);
}

// The fixture host used with these rows has one Dynamic rule on port 1090, so only SOCKS5 entries
// on that port are imported. In the no-matching row, three patterns on ports 1081, 1080 and 1080
// are reported with the ports deduplicated and sorted as "1080, 1081". In the two-added row,
// patterns held in an array and a localhost proxy are also picked up. patternsAfter holds the
// imported patterns joined by newlines, and is empty when nothing was added.
void TestSettingsView::importReport_data()
{
    QTest::addColumn<QByteArray>("pac");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<QString>("patternsAfter");
    QTest::newRow("nothing found") << QByteArray("function FindProxyForURL(url, host) { return \"DIRECT\"; }")
                                   << u"Nothing found"_s
                                   << u"No shExpMatch patterns with SOCKS5 proxies were found in the selected file."_s
                                   << QString();
    QTest::newRow("no matching tunnels") << QByteArray("if (shExpMatch(host, \"a\")) return \"SOCKS5 127.0.0.1:1081\";\n"
                                                       "if (shExpMatch(host, \"b\")) return \"SOCKS5 127.0.0.1:1080\";\n"
                                                       "if (shExpMatch(host, \"c\")) return \"SOCKS5 127.0.0.1:1080\";\n")
                                         << u"No matching tunnels"_s
                                         << u"Found 3 patterns for ports: 1080, 1081\n\nNone matched a Dynamic forwarding rule in Ferrobay."_s
                                         << QString();
    QTest::newRow("one added") << QByteArray("if (shExpMatch(host, \"*.corp\")) return \"SOCKS5 127.0.0.1:1090\";")
                               << u"Import complete"_s << u"Added 1 pattern to matching Dynamic forwarding rules."_s
                               << u"*.corp"_s;
    QTest::newRow("two added") << QByteArray("var corp = [\"*.corp\", \"db1\"];\n"
                                             "for (var i = 0; i < corp.length; i++) return \"SOCKS5 localhost:1090\";")
                               << u"Import complete"_s << u"Added 2 patterns to matching Dynamic forwarding rules."_s
                               << u"*.corp\ndb1"_s;
}

// FilePanel::setNextAnswer hands the next file chooser the path of the written PAC file, so the
// click goes through without a real dialog. The report must offer exactly one button. The imported
// patterns are read back from the first rule of the first host, and the alert is then accepted so
// it closes.
void TestSettingsView::importReport()
{
    QFETCH(QByteArray, pac);
    QFETCH(QString, title);
    QFETCH(QString, informative);
    QFETCH(QString, patternsAfter);
    WindowFixture fixture({testHost(u"Office"_s, {socksRule(1090)})});
    SettingsView view(*fixture.manager, *fixture.updater, {});
    view.setPane(SettingsPane::Proxy);
    view.show();
    FilePanel::setNextAnswer(fixture.home.write(u"proxy.pac"_s, pac));
    QTest::mouseClick(view.findChild<QPushButton *>(u"importPatterns"_s), Qt::LeftButton);
    QMessageBox *alert = waitForAlert(&view);
    QVERIFY(alert);
    QCOMPARE(alert->text(), title);
    QCOMPARE(alert->informativeText(), informative);
    QCOMPARE(alert->buttons().size(), 1);
    QCOMPARE(fixture.manager->hosts().first().forwardingRules.first().pacPatterns, patternsAfter);
    alert->accept();
}

// Starts without a sync folder, showing Choose but not Disable. A nullopt answer stands for a
// cancelled chooser. The folder name contains a space, and the label shows only its last
// component. ferrobay-sync.json must hold the fixture's one host right after the choice. Disabling
// drops the folder and resets the label.
void TestSettingsView::syncFolderChooser()
{
    WindowFixture fixture({testHost(u"Office"_s, {socksRule(1090)})});
    SettingsView view(*fixture.manager, *fixture.updater, {});
    view.show();
    auto *folderLabel = view.findChild<QLabel *>(u"syncFolder"_s);
    QCOMPARE(folderLabel->text(), u"Not configured"_s);
    QVERIFY(view.findChild<QPushButton *>(u"chooseSyncFolder"_s)->isVisible());
    QVERIFY(!view.findChild<QPushButton *>(u"disableSync"_s)->isVisible());

    // Cancelling changes nothing.
    FilePanel::setNextAnswer(std::nullopt);
    QTest::mouseClick(view.findChild<QPushButton *>(u"chooseSyncFolder"_s), Qt::LeftButton);
    QVERIFY(!fixture.manager->folderSync()->hasFolder());

    const QString folder = fixture.home.path() + u"/Shared Drive"_s;
    QDir().mkpath(folder);
    FilePanel::setNextAnswer(folder);
    QTest::mouseClick(view.findChild<QPushButton *>(u"chooseSyncFolder"_s), Qt::LeftButton);
    QVERIFY(fixture.manager->folderSync()->hasFolder());
    // Pushed at once, not at the next save.
    QFile file(folder + u"/ferrobay-sync.json"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(HostJson::decodeList(file.readAll()).value().size(), 1);
    QCOMPARE(folderLabel->text(), u"Shared Drive"_s);
    QVERIFY(view.findChild<QPushButton *>(u"changeSyncFolder"_s)->isVisible());

    QTest::mouseClick(view.findChild<QPushButton *>(u"disableSync"_s), Qt::LeftButton);
    QVERIFY(!fixture.manager->folderSync()->hasFolder());
    QCOMPARE(folderLabel->text(), u"Not configured"_s);
}

// LoginItem::entryPath must point inside the fixture's home, so the test never touches the real
// autostart folder. Checking the box creates the entry, a new view reads it back as checked, and
// unchecking deletes the file. An entry that exists but has Hidden=true is read as disabled.
void TestSettingsView::launchAtLogin()
{
    WindowFixture fixture;
    const QString entry = fixture.home.path() + u"/.config/autostart/ferrobay.desktop"_s;
    QCOMPARE(LoginItem::entryPath(), entry);
    {
        SettingsView view(*fixture.manager, *fixture.updater, {});
        view.show();
        auto *toggle = view.findChild<QCheckBox *>(u"launchAtLogin"_s);
        QVERIFY(!toggle->isChecked());
        toggle->click();
        QVERIFY(toggle->isChecked());
        QVERIFY(LoginItem::isEnabled());
        QVERIFY(!view.findChild<QLabel *>(u"launchAtLoginProblem"_s)->isVisible());
    }
    {
        // Read again when the window is created.
        SettingsView view(*fixture.manager, *fixture.updater, {});
        auto *toggle = view.findChild<QCheckBox *>(u"launchAtLogin"_s);
        QVERIFY(toggle->isChecked());
        toggle->click();
        QVERIFY(!QFile::exists(entry));
    }
    // The file exists, but Hidden=true makes the next view show the box unchecked.
    fixture.home.write(u".config/autostart/ferrobay.desktop"_s, "[Desktop Entry]\nType=Application\nExec=ferrobay\nHidden=true\n");
    SettingsView view(*fixture.manager, *fixture.updater, {});
    QVERIFY(!view.findChild<QCheckBox *>(u"launchAtLogin"_s)->isChecked());
}

// When the entry cannot be written, the checkbox goes back to unchecked instead of showing the
// requested state. The problem label becomes visible with text beginning "Could not", and QVERIFY2
// prints that text if the check fails.
void TestSettingsView::launchAtLoginFailureShowsRealState()
{
    WindowFixture fixture;
    // A file where the autostart folder should be: the entry cannot be written (even as root).
    fixture.home.write(u".config/autostart"_s, "not a folder");
    SettingsView view(*fixture.manager, *fixture.updater, {});
    view.show();
    auto *toggle = view.findChild<QCheckBox *>(u"launchAtLogin"_s);
    toggle->click();
    QVERIFY(!toggle->isChecked());
    auto *problem = view.findChild<QLabel *>(u"launchAtLoginProblem"_s);
    QVERIFY(problem->isVisible());
    QVERIFY2(problem->text().startsWith(u"Could not"_s), qPrintable(problem->text()));
}

// The jump host field stays disabled until the global jump box is checked. Each control writes to
// the manager at once; the typed host is complete after the last key. Changes made on the manager
// flow back as well: turning performance mode off there unchecks the box.
void TestSettingsView::connectionsPane()
{
    WindowFixture fixture;
    SettingsView view(*fixture.manager, *fixture.updater, {});
    view.setPane(SettingsPane::Connections);
    view.show();
    auto *performance = view.findChild<QCheckBox *>(u"performanceMode"_s);
    auto *jumpEnabled = view.findChild<QCheckBox *>(u"globalProxyJumpEnabled"_s);
    auto *jumpHost = view.findChild<QLineEdit *>(u"globalProxyJump"_s);
    QVERIFY(!jumpHost->isEnabled());
    QVERIFY(jumpHost->placeholderText().startsWith(u"Jump host (e.g. "_s));
    performance->click();
    QVERIFY(fixture.manager->performanceMode());
    jumpEnabled->click();
    QVERIFY(fixture.manager->globalProxyJumpEnabled());
    QVERIFY(jumpHost->isEnabled());
    QTest::keyClicks(jumpHost, u"ops@bastion"_s);
    QCOMPARE(fixture.manager->globalProxyJump(), u"ops@bastion"_s);
    fixture.manager->setPerformanceMode(false);
    QVERIFY(!performance->isChecked());
}

// With the fixture's default updater, the pane shows the package manager note and hides the update
// button. The feed field shows the default URL as placeholder and the updater's current URL as
// text. selectAll before typing makes the typed URL replace the old one instead of being appended.
void TestSettingsView::updatesPaneOfAnInstalledCopy()
{
    WindowFixture fixture;
    SettingsView view(*fixture.manager, *fixture.updater, {});
    view.setPane(SettingsPane::Updates);
    view.show();
    QCOMPARE(view.findChild<QLabel *>(u"currentVersion"_s)->text(), u"v"_s + fixture.updater->currentVersion());
    QVERIFY(view.findChild<QLabel *>(u"packageManagerNote"_s)->isVisible());
    QCOMPARE(buttonText(view, "checkNow"), u"Check Now"_s);
    QVERIFY(!view.findChild<QPushButton *>(u"updateAndRelaunch"_s)->isVisible());
    auto *feed = view.findChild<QLineEdit *>(u"feedUrl"_s);
    QCOMPARE(feed->placeholderText(), UpdaterOptions().defaultFeedURL);
    QCOMPARE(feed->text(), fixture.updater->feedURL());
    feed->selectAll();
    QTest::keyClicks(feed, u"https://example.com/feed.json"_s);
    QCOMPARE(fixture.updater->feedURL(), u"https://example.com/feed.json"_s);
}

// A local UpdateHost serves a feed announcing 99.0.0, and the bundle's Info.plist says 1.0.0, so a
// check finds a newer version. The executable path lies inside that bundle.
void TestSettingsView::updatesBadgeFollowsTheUpdater()
{
    WindowFixture fixture;
    UpdateHost host;
    host.serve(u"/ferrobay/appcast.json"_s, QByteArray(R"({"version":"99.0.0","url":"https://example.com/Ferrobay.zip"})"));
    // Only a copy running from a bundle checks its feed.
    fixture.home.write(u"Ferrobay.app/Contents/Info.plist"_s,
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
                       "<string>1.0.0</string></dict></plist>");
    UpdaterOptions options;
    options.settings = &fixture.settings;
    options.tempDir = fixture.home.path();
    options.executablePath = fixture.home.path() + u"/Ferrobay.app/Contents/MacOS/Ferrobay"_s;
    // The updater is replaced before the view is built, because the view takes the updater by
    // reference when it is constructed.
    fixture.updater = std::make_unique<Updater>(options);
    fixture.updater->setFeedURL(host.url(u"/ferrobay/appcast.json"_s));
    SettingsView view(*fixture.manager, *fixture.updater, {});
    view.setPane(SettingsPane::Updates);
    view.show();
    QListWidgetItem *updates = view.findChild<QListWidget *>(u"paneList"_s)->item(4);
    QCOMPARE(updates->data(SettingsSidebarDelegate::badgeRole).toString(), QString());
    // An automatic check, not one from this window: the open window follows it.
    fixture.updater->check(false);
    // Only the Updates row, row 4, gets the badge "1", and the loop below checks that rows 0 to 3
    // stay unbadged.
    QTRY_COMPARE(updates->data(SettingsSidebarDelegate::badgeRole).toString(), u"1"_s);
    QCOMPARE(view.findChild<QLabel *>(u"availableVersion"_s)->text(), u"v99.0.0 available"_s);
    QVERIFY(view.findChild<QPushButton *>(u"updateAndRelaunch"_s)->isVisible());
    // For a bundled copy the note is not created at all, so findChild returns null; it is not
    // merely hidden.
    QVERIFY(!view.findChild<QLabel *>(u"packageManagerNote"_s));
    for (int row = 0; row < 4; ++row)
        QCOMPARE(view.findChild<QListWidget *>(u"paneList"_s)->item(row)->data(SettingsSidebarDelegate::badgeRole).toString(), QString());
}

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
