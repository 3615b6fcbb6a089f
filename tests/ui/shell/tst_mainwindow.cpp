// The main window: the list, search, reorder, delete, the detail pane's Save and the File-menu
// commands with the import alert.
#include "ShellFixture.h"
#include "sync/Backup.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/EditorWidgets.h"
#include "ui/shell/FilePanels.h"
#include "ui/shell/HostDetailView.h"
#include "ui/shell/HostFilterModel.h"
#include "ui/shell/HostListModel.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/WindowRegistry.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Both variables must be non-empty: the keyring flag and a session bus address. Tests that store
// passwords skip when either is missing, because without a bus every keyring job fails.
bool keyringAvailable()
{
    return !qEnvironmentVariableIsEmpty("FERROBAY_KEYRING_READY")
        && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// Reads the model the view actually holds. With a search active, rows the filter hides are
// therefore absent, which is what the search and reorder tests compare against. Only column 0's
// display text is read.
QStringList shownNames(QListView *list)
{
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, 0).data().toString();
    return names;
}

// Matches on both object name and visibility, so a box that was accepted and hidden no longer
// counts. That lets a test wait for an alert to go away. Returns null when no box matches, so
// tests can also assert that no alert appeared.
QMessageBox *openAlert(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->objectName() == name && box->isVisible())
            return box;
    }
    return nullptr;
}

// Returns the first line edit under root whose placeholder equals the text exactly, or null when
// none does, so callers check the result before typing into it.
QLineEdit *fieldWithPlaceholder(QWidget *root, const QString &placeholder)
{
    for (QLineEdit *edit : root->findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == placeholder)
            return edit;
    }
    return nullptr;
}

// Finds the password field by its echo mode rather than by placeholder, since the password
// placeholder changes with keyring state, for example to say the keyring could not be read.
QLineEdit *passwordField(QWidget *root)
{
    for (QLineEdit *edit : root->findChildren<QLineEdit *>()) {
        if (edit->echoMode() == QLineEdit::Password)
            return edit;
    }
    return nullptr;
}

} // namespace

// Each slot builds its own ShellFixture and app, so no hosts, selection or stored files carry from
// one test to the next.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyStateAndCreatingAHostSelectsIt();
    void newTunnelCommandOpensTheSheet();
    void search_data();
    void search();
    void reorderIsSavedEvenWhileSearching();
    void doubleClickToggles();
    void deleteAsksAndClearsTheSelection();
    void deletingAnEditedHostDoesNotBringItBack();
    void saveIsEnabledOnlyWhenSomethingChanged();
    void statusTextsFollowWithoutRebuilding();
    void importAlert_data();
    void importAlert();
    void exportWritesTheList();
    void withoutTrayTheLastWindowQuits();
    void unreadableHostListIsToldOnce();

private:
    // Asks the app to open the window by key and then fetches it from the registry. The cast
    // yields null if the registered widget is not a MainWindow, which is why callers verify the
    // result.
    MainWindow *openMain(FerrobayApp &app)
    {
        app.openWindow(u"main"_s);
        auto *window = qobject_cast<MainWindow *>(app.windows().window(u"main"_s));
        return window;
    }
};

void TestMainWindow::emptyStateAndCreatingAHostSelectsIt()
{
    ShellFixture fixture;
    // Started with no hosts, so nothing can be selected and the content area must show the empty
    // state.
    FerrobayApp &app = fixture.start({});
    MainWindow *window = openMain(app);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Ferrobay"_s);
    QVERIFY(window->minimumSize() == QSize(760, 500));
    auto *empty = window->findChild<QWidget *>(u"emptyState"_s);
    QTRY_VERIFY(empty->isVisible());
    QCOMPARE(window->findChild<QLabel *>(u"emptyText"_s)->text(), u"No tunnel selected"_s);

    QTest::mouseClick(window->findChild<QPushButton *>(u"addTunnelButton"_s), Qt::LeftButton);
    auto *sheet = qobject_cast<NewHostDialog *>(window->content()->newHostSheet());
    QVERIFY(sheet);
    QCOMPARE(sheet->windowTitle(), u"New Tunnel"_s);
    SSHHost created = ShellFixture::host(u"fresh"_s);
    // Emits the sheet's created signal directly instead of filling in its fields. The app must
    // then store the host and select it.
    Q_EMIT sheet->created(created, QString());
    QCOMPARE(fixture.storedNames(), QStringList{u"fresh"_s});
    QCOMPARE(window->content()->selectedID(), created.id);
    // detail() is null-checked before use, and QTRY waits for the pane to become visible after
    // selection.
    QTRY_VERIFY(window->content()->detail() && window->content()->detail()->isVisible());
}

void TestMainWindow::newTunnelCommandOpensTheSheet()
{
    ShellFixture fixture;
    FerrobayApp &app = fixture.start({});
    // With the main window closed nothing opens.
    app.newTunnel();
    // With no main window open, the command must neither open the window nor create a sheet.
    QCOMPARE(app.windows().window(u"main"_s), nullptr);

    MainWindow *window = openMain(app);
    auto *command = window->findChild<QAction *>(u"newTunnel"_s);
    QCOMPARE(command->shortcut(), QKeySequence(u"Ctrl+N"_s));
    QCOMPARE(window->findChild<QAction *>(u"importCoreTunnel"_s)->shortcut(), QKeySequence(u"Ctrl+Shift+I"_s));
    QCOMPARE(window->findChild<QAction *>(u"exportTunnels"_s)->shortcut(), QKeySequence(u"Ctrl+Shift+E"_s));
    QCOMPARE(window->findChild<QAction *>(u"importFerrobay"_s)->text(), u"Import from Ferrobay Backup\u2026"_s);
    // A key shortcut only reaches an active window, so activation is awaited before Ctrl+N is
    // sent.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY(window->content()->newHostSheet());
    QVERIFY(window->content()->newHostSheet()->isVisible());
}

void TestMainWindow::search_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    // With no search, all four hosts appear in their stored order.
    QTest::newRow("empty shows all in order") << QString() << QStringList{u"db-main"_s, u"Web"_s, u"cache"_s, u"other"_s};
    // "db" matches db-main by name, Web by its host DB.internal and cache by its host Db1.example.
    // "other" matches neither its name nor x.example. Results keep list order.
    QTest::newRow("any case, name or host") << u"db"_s << QStringList{u"db-main"_s, u"Web"_s, u"cache"_s};
    QTest::newRow("upper case") << u"DB"_s << QStringList{u"db-main"_s, u"Web"_s, u"cache"_s};
    QTest::newRow("none") << u"zzz"_s << QStringList{};
}

void TestMainWindow::search()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    ShellFixture fixture;
    FerrobayApp &app = fixture.start({ShellFixture::host(u"db-main"_s, u"10.0.0.1"_s),
                                      ShellFixture::host(u"Web"_s, u"DB.internal"_s),
                                      ShellFixture::host(u"cache"_s, u"Db1.example"_s),
                                      ShellFixture::host(u"other"_s, u"x.example"_s)});
    MainWindow *window = openMain(app);
    auto *field = window->findChild<QLineEdit *>(u"search"_s);
    QCOMPARE(field->placeholderText(), u"Search"_s);
    // Typing an empty string sends no keys, so the first row checks the unfiltered list.
    QTest::keyClicks(field, search);
    QCOMPARE(shownNames(window->findChild<QListView *>(u"hostList"_s)), shown);
}

void TestMainWindow::reorderIsSavedEvenWhileSearching()
{
    ShellFixture fixture;
    // Stored order is a1, b, a2, a3. The hosts are named so that a search for "a" later hides only
    // b.
    FerrobayApp &app = fixture.start({ShellFixture::host(u"a1"_s, u"h1.io"_s), ShellFixture::host(u"b"_s, u"h2.io"_s),
                                      ShellFixture::host(u"a2"_s, u"h3.io"_s), ShellFixture::host(u"a3"_s, u"h4.io"_s)});
    MainWindow *window = openMain(app);
    auto *list = window->findChild<QListView *>(u"hostList"_s);
    QAbstractItemModel *model = list->model();

    // Drag the last row in front of the first, as a drop on the list delivers it.
    QMimeData *data = model->mimeData({model->index(3, 0)});
    // Row 0 with an invalid parent means "before the first row". Moving index 3 (a3) there gives
    // a3, a1, b, a2, and that order must reach disk at once, without a Save.
    model->dropMimeData(data, Qt::MoveAction, 0, 0, {});
    // mimeData() returned a new object that the drop does not keep, so it is deleted here.
    delete data;
    QCOMPARE(shownNames(list), (QStringList{u"a3"_s, u"a1"_s, u"b"_s, u"a2"_s}));
    QCOMPARE(fixture.storedNames(), (QStringList{u"a3"_s, u"a1"_s, u"b"_s, u"a2"_s}));

    // While searching, drop positions are those of the shown rows; the hidden "b" keeps its place.
    QTest::keyClicks(window->findChild<QLineEdit *>(u"search"_s), u"a"_s);
    // The filter hides b, leaving the three "a" hosts in stored order.
    QCOMPARE(shownNames(list), (QStringList{u"a3"_s, u"a1"_s, u"a2"_s}));
    data = model->mimeData({model->index(0, 0)});
    // Shown row 0 (a3) is dropped at shown row 3, after the last visible row a2. In the full list
    // a3 moves after a2, giving a1, b, a2, a3, so b stays between a1 and a2.
    model->dropMimeData(data, Qt::MoveAction, 3, 0, {});
    delete data;
    QCOMPARE(shownNames(list), (QStringList{u"a1"_s, u"a2"_s, u"a3"_s}));
    QCOMPARE(fixture.storedNames(), (QStringList{u"a1"_s, u"b"_s, u"a2"_s, u"a3"_s}));
}

void TestMainWindow::doubleClickToggles()
{
    ShellFixture fixture;
    const SSHHost host = ShellFixture::host(u"one"_s);
    FerrobayApp &app = fixture.start({host});
    MainWindow *window = openMain(app);
    // Row geometry from visualRect is only meaningful once the window is exposed and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *list = window->findChild<QListView *>(u"hostList"_s);
    const QPoint row = list->visualRect(list->model()->index(0, 0)).center();
    // A single click only selects the host; the status must stay Disconnected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QCOMPARE(window->content()->selectedID(), host.id);
    QCOMPARE(fixture.manager().status(host.id).kind, ConnectionStatus::Disconnected);
    // The first double click starts the tunnel and the second stops it again.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    QVERIFY(fixture.manager().isActive(host));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    QCOMPARE(fixture.manager().status(host.id).kind, ConnectionStatus::Disconnected);
}

void TestMainWindow::deleteAsksAndClearsTheSelection()
{
    ShellFixture fixture;
    const SSHHost keep = ShellFixture::host(u"keep"_s), gone = ShellFixture::host(u"gone"_s);
    FerrobayApp &app = fixture.start({keep, gone});
    MainWindow *window = openMain(app);
    SidebarView *sidebar = window->content()->sidebar();

    // Deleting another host keeps the selection.
    window->content()->setSelectedID(keep.id);
    // confirmDelete only shows the alert; nothing is removed until one of its buttons is pressed.
    sidebar->confirmDelete(gone.id);
    QMessageBox *alert = openAlert(u"deleteAlert"_s);
    QVERIFY(alert);
    QCOMPARE(alert->windowTitle(), u"Delete Tunnel"_s);
    QCOMPARE(alert->text(), u"Are you sure you want to delete \"gone\"? This cannot be undone."_s);
    // Cancel deletes nothing.
    QTest::mouseClick(alert->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
    QCOMPARE(fixture.manager().hosts().size(), 2);
    sidebar->confirmDelete(gone.id);
    alert = openAlert(u"deleteAlert"_s);
    QTest::mouseClick(alert->findChild<QPushButton *>(u"deleteButton"_s), Qt::LeftButton);
    QCOMPARE(fixture.storedNames(), QStringList{u"keep"_s});
    // Removing a host other than the selected one leaves the selection untouched.
    QCOMPARE(window->content()->selectedID(), keep.id);

    // Deleting the selected one clears the selection and shows the empty state.
    fixture.manager().connect(keep);
    // keep is running at this point, so the check at the end shows that deleting a host also stops
    // its process.
    sidebar->confirmDelete(keep.id);
    QTest::mouseClick(openAlert(u"deleteAlert"_s)->findChild<QPushButton *>(u"deleteButton"_s), Qt::LeftButton);
    QCOMPARE(window->content()->selectedID(), QUuid());
    QVERIFY(fixture.storedNames().isEmpty());
    QTRY_VERIFY(window->findChild<QWidget *>(u"emptyState"_s)->isVisible());
    // The process ends asynchronously, so the count is polled rather than read once.
    QTRY_COMPARE(fixture.manager().runningProcessCount(), 0);
}

void TestMainWindow::deletingAnEditedHostDoesNotBringItBack()
{
    ShellFixture fixture;
    const SSHHost edited = ShellFixture::host(u"edited"_s), other = ShellFixture::host(u"other"_s);
    FerrobayApp &app = fixture.start({edited, other});
    MainWindow *window = openMain(app);
    window->content()->setSelectedID(edited.id);
    HostDetailView *detail = window->content()->detail();
    QLineEdit *name = fieldWithPlaceholder(detail, u"Name"_s);
    QVERIFY(name);
    QTest::keyClicks(name, u" (unsaved)"_s);
    // Typed edits reach the manager's host list immediately, before any Save.
    QCOMPARE(fixture.manager().hosts().first().name, u"edited (unsaved)"_s);
    // A QPointer is used because the editor may be destroyed along with the deleted host; the late
    // edit is only sent if it still exists.
    QPointer<DetailEditor> editor = detail->editor();

    window->content()->sidebar()->confirmDelete(edited.id);
    QTest::mouseClick(openAlert(u"deleteAlert"_s)->findChild<QPushButton *>(u"deleteButton"_s), Qt::LeftButton);
    // An edit still arriving from the old editor, and the next save, leave it deleted.
    if (editor) {
        SSHHost late = edited;
        late.name = u"late"_s;
        // Simulates an edit that arrives after the delete. The manager must not re-add a host
        // whose id is gone.
        Q_EMIT editor->hostEdited(late);
    }
    // An explicit save after the late edit must still write only "other".
    fixture.manager().save();
    QCOMPARE(fixture.storedNames(), QStringList{u"other"_s});
}

void TestMainWindow::saveIsEnabledOnlyWhenSomethingChanged()
{
    if (!keyringAvailable())
        QSKIP("needs the private keyring that scripts/run-tests starts");
    ShellFixture fixture;
    SSHHost host = ShellFixture::host(u"pw-host"_s);
    host.authMethod = AuthMethod::Password;
    FerrobayApp &app = fixture.start({host});
    // The password is stored and the keyring drained before the window opens, so the editor loads
    // "stored" rather than an empty value.
    fixture.manager().savePassword(host.id, u"stored"_s);
    fixture.manager().waitForKeyring();
    MainWindow *window = openMain(app);
    window->content()->setSelectedID(host.id);
    HostDetailView *detail = window->content()->detail();
    auto *save = detail->findChild<QPushButton *>(u"saveButton"_s);
    // The editor reads the password asynchronously, hence the retrying compare.
    QTRY_COMPARE(detail->editor()->password(), u"stored"_s);
    // Loading an unchanged password must not count as an edit.
    QVERIFY(!save->isEnabled());
    QCOMPARE(save->shortcut(), QKeySequence(u"Ctrl+S"_s));

    // The name: live in the list at once, on disk only after Save.
    QLineEdit *name = fieldWithPlaceholder(detail, u"Name"_s);
    QTest::keyClicks(name, u"2"_s);
    QVERIFY(save->isEnabled());
    QCOMPARE(fixture.manager().hosts().first().name, u"pw-host2"_s);
    // After typing "2", the list already shows "pw-host2" while disk still holds "pw-host".
    QCOMPARE(fixture.storedNames(), QStringList{u"pw-host"_s});
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(!save->isEnabled());
    QCOMPARE(fixture.storedNames(), QStringList{u"pw-host2"_s});

    // The password alone counts, and Save stores it.
    QLineEdit *password = passwordField(detail);
    QVERIFY(password);
    // Appending "!" to the loaded value gives "stored!", which is what must end up in the keyring.
    QTest::keyClicks(password, u"!"_s);
    QVERIFY(save->isEnabled());
    fixture.manager().waitForKeyring();
    // Earlier keyring jobs are drained before the spy is created, so it counts only the store
    // triggered by this Save.
    QCoreApplication::processEvents();
    QSignalSpy stored(&fixture.manager(), &TunnelManager::passwordStored);
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(!save->isEnabled());
    QTRY_COMPARE(stored.size(), 1);
    // Reads the value back through the keychain store itself, not through the editor.
    QCOMPARE(KeychainStore::load(host.id), std::optional<QString>(u"stored!"_s));
}

void TestMainWindow::statusTextsFollowWithoutRebuilding()
{
    // Static so the non-capturing clock lambda can read it, and so the test can move time forward
    // later.
    static QDateTime now = QDateTime::currentDateTime();
    ShellFixture fixture;
    const SSHHost host = ShellFixture::host(u"up"_s);
    // The option hook shortens the settle time to 1 second and replaces the clock with one that
    // returns now.
    FerrobayApp &app = fixture.start({host}, [](TunnelManagerOptions o) {
        o.settleSeconds = 1;
        o.clock = [] { return now; };
        return o;
    });
    MainWindow *window = openMain(app);
    window->content()->setSelectedID(host.id);
    auto *model = window->content()->sidebar()->model();
    // These spies prove that status changes reach the view through dataChanged alone, with no
    // model reset or row insert.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    QCOMPARE(model->index(0).data(HostListModel::StatusTextRole).toString(), u"Not Connected"_s);
    fixture.manager().connect(host);
    QCOMPARE(model->index(0).data(HostListModel::StatusTextRole).toString(), u"Connecting..."_s);
    QTRY_COMPARE(fixture.manager().status(host.id).kind, ConnectionStatus::Connected);
    const QString first = model->index(0).data(HostListModel::StatusTextRole).toString();
    QVERIFY2(first.startsWith(u"Connected \u00B7 "_s), qPrintable(first));
    QCOMPARE(window->content()->detail()->findChild<QLabel *>(u"statusText"_s)->text(), first);

    // Advances the fake clock by 3 hours and 1 minute (10860 seconds), so the "Connected ·" text
    // must change.
    now = now.addSecs(3 * 3600 + 60);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->refreshStatusTexts(); // what the 30-second tick does
    // One connected host yields exactly one dataChanged emission.
    QCOMPARE(changed.size(), 1);
    const QString later = model->index(0).data(HostListModel::StatusTextRole).toString();
    QVERIFY2(later != first && later.startsWith(u"Connected \u00B7 "_s), qPrintable(later));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(inserts.size(), 0);
}

void TestMainWindow::importAlert_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message"); // empty: no alert

    // The fourth host repeats the one the fixture starts with, so 3 are imported and 1 is skipped.
    QList<SSHHost> three = {ShellFixture::host(u"n1"_s), ShellFixture::host(u"n2"_s), ShellFixture::host(u"n3"_s),
                            ShellFixture::host(u"existing"_s)};
    QTest::newRow("three and a duplicate") << u"own"_s << Backup::encode(three)
                                           << u"Imported 3 tunnels. Skipped 1 duplicate."_s;
    QTest::newRow("one, none skipped") << u"own"_s << Backup::encode({ShellFixture::host(u"solo"_s)})
                                       << u"Imported 1 tunnel."_s;
    // Both entries repeat the existing host. The message keeps plural forms for 0 tunnels and 2
    // duplicates.
    QList<SSHHost> dupes = {ShellFixture::host(u"existing"_s), ShellFixture::host(u"existing"_s)};
    QTest::newRow("only duplicates") << u"own"_s << Backup::encode(dupes)
                                     << u"Imported 0 tunnels. Skipped 2 duplicates."_s;
    // An own backup that cannot be parsed shows no alert and leaves no import result.
    QTest::newRow("unreadable own backup") << u"own"_s << QByteArray("not json") << QString();
    // The other format lists profiles with a name and an address. One of the two repeats the
    // existing host.
    QTest::newRow("core tunnel, two profiles")
        << u"core"_s
        << QByteArray(R"({"profiles":[{"name":"ct1","address":"10.0.0.1"},{"name":"existing","address":"x.y"}]})")
        << u"Imported 1 tunnel. Skipped 1 duplicate."_s;
    // Unlike the own format, an unparsable file here still reports zero imports, and the skipped
    // sentence is dropped when nothing was skipped.
    QTest::newRow("core tunnel, not json") << u"core"_s << QByteArray("garbage") << u"Imported 0 tunnels."_s;
}

void TestMainWindow::importAlert()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    ShellFixture fixture;
    FerrobayApp &app = fixture.start({ShellFixture::host(u"existing"_s)});
    MainWindow *window = openMain(app);
    const QString path = fixture.home().write(u"import-file"_s, file);
    // The next file panel returns this path without showing a dialog, so the trigger below runs
    // the import synchronously.
    FilePanels::setNextFileName(path);
    window->findChild<QAction *>(kind == u"own"_s ? u"importFerrobay"_s : u"importCoreTunnel"_s)->trigger();
    QMessageBox *alert = openAlert(u"importAlert"_s);
    if (message.isEmpty()) {
        QVERIFY(!alert);
        QVERIFY(!app.importResult());
        return;
    }
    QVERIFY(alert);
    QCOMPARE(alert->windowTitle(), u"Import Complete"_s);
    QCOMPARE(alert->text(), message);
    QCOMPARE(alert->buttons().size(), 1);
    QCOMPARE(alert->buttons().first()->text(), u"OK"_s);
    QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
    // Pressing OK must clear the app's pending import result.
    QVERIFY(!app.importResult());
    QTRY_VERIFY(!openAlert(u"importAlert"_s));
}

void TestMainWindow::exportWritesTheList()
{
    ShellFixture fixture;
    FerrobayApp &app = fixture.start({ShellFixture::host(u"a"_s), ShellFixture::host(u"b"_s)});
    MainWindow *window = openMain(app);
    const QString target = fixture.home().path() + u"/exported.json"_s;
    FilePanels::setNextFileName(target);
    window->findChild<QAction *>(u"exportTunnels"_s)->trigger();
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The written bytes must equal the backup encoding of the manager's current host list.
    QCOMPARE(file.readAll(), Backup::encode(fixture.manager().hosts()));
    // Cancel writes nothing and shows nothing.
    FilePanels::setNextFileName(QString());
    window->findChild<QAction *>(u"exportTunnels"_s)->trigger();
    QVERIFY(!openAlert(u"importAlert"_s));
}

// This test platform has no system tray: closing the last window must then quit (tunnels
// stopped) rather than leave a process nobody can reach.
void TestMainWindow::withoutTrayTheLastWindowQuits()
{
    ShellFixture fixture;
    const SSHHost host = ShellFixture::host(u"one"_s);
    FerrobayApp &app = fixture.start({host});
    QApplication::setQuitOnLastWindowClosed(false);
    app.start();
    QVERIFY(app.windows().window(u"main"_s));
    QVERIFY(QApplication::quitOnLastWindowClosed());
    fixture.manager().connect(host);
    QTRY_VERIFY(fixture.manager().runningProcessCount() == 1);
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    // The close is queued so it runs inside the event loop started below.
    QTimer::singleShot(0, app.windows().window(u"main"_s), &QWidget::close);
    QTimer::singleShot(5000, qApp, &QCoreApplication::quit); // a safety net should nothing quit
    QElapsedTimer elapsed;
    elapsed.start();
    QCoreApplication::exec();
    // Finishing under 4 seconds shows the close caused the quit, not the 5-second safety net.
    QVERIFY2(elapsed.elapsed() < 4000, "closing the last window did not quit");
    QCOMPARE(quitting.size(), 1);
    QTRY_COMPARE(fixture.manager().runningProcessCount(), 0);
    // Reset so that windows closed by later tests in this process do not quit the application.
    QApplication::setQuitOnLastWindowClosed(false);
}

// An unreadable hosts.json was kept aside by the manager; the user is told where, once.
void TestMainWindow::unreadableHostListIsToldOnce()
{
    ShellFixture fixture;
    // "name" holds a number instead of a string, so the manager cannot read the file and sets it
    // aside.
    fixture.hostsFileBytes = "[{\"name\": 12}]";
    FerrobayApp &app = fixture.start({});
    // The manager reports where it kept the unreadable file, and the alert must name that same
    // path.
    const QString kept = fixture.manager().corruptHostsFileBackup();
    QVERIFY(!kept.isEmpty());
    app.start();
    QMessageBox *alert = nullptr;
    QTRY_VERIFY((alert = openAlert(u"corruptHostsAlert"_s)));
    QVERIFY(alert->text().contains(kept));
    QVERIFY(QFile::exists(kept));
    // Accepting hides the box, which openAlert then no longer matches.
    alert->accept();
    QTRY_VERIFY(!openAlert(u"corruptHostsAlert"_s));

    // A readable list tells nothing.
    ShellFixture readable;
    FerrobayApp &fine = readable.start({ShellFixture::host(u"a"_s)});
    fine.start();
    // Pending events are processed so that any alert would have appeared before its absence is
    // checked.
    QCoreApplication::processEvents();
    QVERIFY(!openAlert(u"corruptHostsAlert"_s));
}

// Builds the application object and runs every private slot in declaration order, with each data
// function's rows run separately.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
