// The real executable: in desktop mode under an X server its main window appears, titled
// "Ferrobay", with one copy of the core mapped; the tool server and headless mode map no
// Qt Gui or Widgets.
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Reads a process's memory map from /proc. A file that cannot be opened, such as for a process
// that has exited, gives an empty string, and the no-GUI test checks for that.
QString mapsOf(qint64 pid)
{
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

// The distinct files mapped whose name contains `part`.
QStringList mappedFiles(const QString &maps, const QString &part)
{
    QStringList files;
    for (const QString &line : maps.split(u'\n')) {
        // In a map line the path starts at the first slash; anonymous mappings have none and are
        // skipped. Matching uses only the file name, and each path is kept once even though it
        // maps several segments.
        const qsizetype slash = line.indexOf(u'/');
        if (slash < 0)
            continue;
        const QString file = line.mid(slash);
        if (QFileInfo(file).fileName().contains(part) && !files.contains(file))
            files << file;
    }
    return files;
}

// SIGTERM comes first so the application can shut down by itself. It is killed by force only if it
// has not exited after 10 s, then given 2 s more.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

class TestDesktopStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void mainWindowAppearsUnderX();
    void toolServerAndHeadlessMapNoGui_data();
    void toolServerAndHeadlessMapNoGui();

private:
    QProcessEnvironment environment() const;
    std::unique_ptr<TestHome> m_home;
};

void TestDesktopStart::init()
{
    m_home = std::make_unique<TestHome>();
    // No update check from a test.
    QSettings settings(m_home->settingsFile(), QSettings::IniFormat);
    settings.setValue(u"autoUpdate"_s, false);
}

void TestDesktopStart::cleanup()
{
    m_home.reset();
}

QProcessEnvironment TestDesktopStart::environment() const
{
    // Every display variable is removed, so the child has no display unless the caller adds
    // DISPLAY. The runtime directory is placed inside the temporary home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"QT_QPA_PLATFORM"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"DISPLAY"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, m_home->runtimeDir());
    return env;
}

void TestDesktopStart::mainWindowAppearsUnderX()
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    const QString xwininfo = QStandardPaths::findExecutable(u"xwininfo"_s);
    // The test skips rather than fails when the X tools are not installed.
    if (xvfb.isEmpty() || xwininfo.isEmpty())
        QSKIP("needs Xvfb and xwininfo (scripts/install-deps installs them)");

    QProcess server;
    // -displayfd 1 makes Xvfb choose a free display number and write it to standard output, so
    // parallel runs never clash on a fixed display.
    server.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s});
    QVERIFY(server.waitForStarted());
    QString display;
    // Output can arrive in pieces, so it is collected until a newline ends it; the trimmed number
    // then gets a leading colon, so 5 becomes :5.
    QTRY_VERIFY_WITH_TIMEOUT((display += QString::fromUtf8(server.readAllStandardOutput())).endsWith(u'\n'), 20000);
    display = u":"_s + display.trimmed();

    QProcess app;
    QProcessEnvironment env = environment();
    env.insert(u"DISPLAY"_s, display);
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(FERROBAY_BINARY), {});
    QVERIFY(app.waitForStarted());

    // Lists every window on that X server; xwininfo prints window names in double quotes, so the
    // match looks for the quoted title and not any substring.
    auto windowTitles = [&] {
        QProcess query;
        QProcessEnvironment queryEnv = QProcessEnvironment::systemEnvironment();
        queryEnv.insert(u"DISPLAY"_s, display);
        query.setProcessEnvironment(queryEnv);
        query.start(xwininfo, {u"-root"_s, u"-tree"_s});
        query.waitForFinished(5000);
        return QString::fromUtf8(query.readAllStandardOutput());
    };
    // Polled for up to 30 s while the application starts and maps its window, and it must still be
    // running afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(windowTitles().contains(u"\"Ferrobay\""_s), 30000);
    QCOMPARE(app.state(), QProcess::Running);

    // One core for the executable and the UI library, and the UI loaded.
    const QString maps = mapsOf(app.processId());
    // Two distinct core paths would mean the executable and the UI library each loaded their own
    // copy.
    QCOMPARE(mappedFiles(maps, u"libferrobay_core"_s).size(), 1);
    QCOMPARE(mappedFiles(maps, u"libferrobay-ui"_s).size(), 1);
    QVERIFY(!mappedFiles(maps, u"libQt6Widgets"_s).isEmpty());
    // The symbol check runs only when nm is found. -D --defined-only lists just the symbols the UI
    // library defines itself.
    const QString nm = QStandardPaths::findExecutable(u"nm"_s);
    if (!nm.isEmpty()) {
        QProcess symbols;
        symbols.start(nm, {u"-D"_s, u"--defined-only"_s, mappedFiles(maps, u"libferrobay-ui"_s).first()});
        QVERIFY(symbols.waitForFinished(20000));
        const QString defined = QString::fromUtf8(symbols.readAllStandardOutput());
        // The manager's code lives in the core only.
        QVERIFY(!defined.contains(u"_ZN13TunnelManager4saveEv"_s));
    }

    stop(app);
    // A process ended by SIGTERM's default action would report a crash exit, so NormalExit shows
    // the application handled the signal.
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    stop(server);
}

void TestDesktopStart::toolServerAndHeadlessMapNoGui_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("tool server") << u"--mcp"_s;
    QTest::newRow("headless") << u"--headless"_s;
    // The empty mode starts the desktop build with no display, which must fall back to running
    // headless.
    QTest::newRow("desktop without a display") << QString();
}

void TestDesktopStart::toolServerAndHeadlessMapNoGui()
{
    QFETCH(QString, mode);
    QProcess app;
    app.setProcessEnvironment(environment());
    app.start(QStringLiteral(FERROBAY_BINARY), mode.isEmpty() ? QStringList() : QStringList{mode});
    QVERIFY(app.waitForStarted());
    if (mode == u"--mcp"_s) {
        // A single-line JSON-RPC initialize request. Any reply containing id 1 shows the tool
        // server is up before its maps are read.
        app.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
                  "\n");
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += app.readAllStandardOutput()).contains("\"id\":1"), 20000);
    } else {
        QByteArray err;
        // The headless and display-less runs both report running headless on standard error.
        QTRY_VERIFY_WITH_TIMEOUT((err += app.readAllStandardError()).contains("running headless"), 20000);
    }
    const QString maps = mapsOf(app.processId());
    QVERIFY(!maps.isEmpty());
    // A mapped Qt Core shows the maps came from the live process, so the empty Gui, Widgets and UI
    // library lists are meaningful.
    QVERIFY(!mappedFiles(maps, u"libQt6Core"_s).isEmpty());
    QCOMPARE(mappedFiles(maps, u"libQt6Gui"_s), QStringList());
    QCOMPARE(mappedFiles(maps, u"libQt6Widgets"_s), QStringList());
    QCOMPARE(mappedFiles(maps, u"libferrobay-ui"_s), QStringList());
    if (mode == u"--mcp"_s)
        app.closeWriteChannel();
    stop(app);
}

QTEST_GUILESS_MAIN(TestDesktopStart)
#include "tst_desktopstart.moc"
