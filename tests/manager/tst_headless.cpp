// The headless executable: what it prints, and one manager per user.
#include "manager/Headless.h"
#include "model/HostJson.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Starting from the test process's own environment keeps what TestHome set up; removing both
// display variables leaves the child no graphical session to find, and secondStart puts DISPLAY
// back only for its desktop row.
QProcessEnvironment withoutDisplay()
{
    // HOME and XDG_* (XDG_RUNTIME_DIR too) point into the test home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    return environment;
}

// A running ferrobay whose standard error is collected as it comes.
class Running
{
public:
    // Starts the binary without waiting for it to come up. Callers go through says(), which polls,
    // so a slow start only uses part of that call's timeout.
    explicit Running(const QStringList &arguments, const QProcessEnvironment &environment = withoutDisplay())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(FERROBAY_BINARY), arguments);
    }
    // Sends SIGTERM first so the program takes its normal shutdown path, and falls back to SIGKILL
    // only if it is still alive after 10 s. It does nothing when the process has already ended,
    // for example after stop().
    ~Running()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }
    QProcess &process() { return m_process; }
    /// Waits until standard error holds `text`.
    bool says(const QByteArray &text, int timeoutMs = 10000)
    {
        // Each poll appends whatever standard error has arrived to m_output, so text split across
        // two reads is still found and later output() calls see everything said so far. It returns
        // false once timeoutMs passes without a match.
        return QTest::qWaitFor([&] { m_output += m_process.readAllStandardError(); return m_output.contains(text); },
                               timeoutMs);
    }
    QByteArray output()
    {
        // Drains what has not been polled yet, so the result holds everything said up to now and
        // not only what earlier says() calls collected.
        m_output += m_process.readAllStandardError();
        return m_output;
    }
    // Counts as clean only if the process ended within 10 s by a normal exit with code 0. A death
    // by the signal itself fails, and then everything it said is printed to help diagnosis.
    bool stop()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        const bool ended = m_process.waitForFinished(10000);
        const bool clean = ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        if (!clean)
            qWarning("ended %d, status %d, exit code %d; it said:\n%s", int(ended), int(m_process.exitStatus()),
                     m_process.exitCode(), output().constData());
        return clean;
    }

private:
    QProcess m_process;
    // Grows for the life of the object and is never cleared, so says() can match text that arrived
    // before the call.
    QByteArray m_output;
};

} // namespace

// init() and cleanup() run around every test function and every data row, so each row gets a fresh
// TestHome and no hosts file or running-instance state carries over from the previous one.
class TestHeadless : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    void printable_data();
    void printable();
    void statusLinesEscapeNames();
    void corruptHostsFileIsReported();
    void secondStart_data();
    void secondStart();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestHeadless::printable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"Office DB"_s << u"Office DB"_s;
    QTest::newRow("accents, CJK, emoji with joiners")
        << u"Zürich 東京 👩‍💻"_s << u"Zürich 東京 👩‍💻"_s;
    // A raw newline here would let a host name begin a new output line that reads like a genuine
    // status line.
    QTest::newRow("a forged status line") << u"A\nB: connected"_s << u"A\\nB: connected"_s;
    QTest::newRow("carriage return and tab") << u"A\rB\tC"_s << u"A\\rB\\tC"_s;
    QTest::newRow("escape sequence") << u"\x1b[2J\x1b]0;title\x07"_s << u"\\x1b[2J\\x1b]0;title\\x07"_s;
    QTest::newRow("delete and C1 CSI") << u"a\x7f\u009b31m"_s << u"a\\x7f\\x9b31m"_s;
    QTest::newRow("NUL") << QString(QChar(0)) + u"x"_s << u"\\x00x"_s;
    QTest::newRow("line separator") << u"a\u2028b\u2029c"_s << u"a\\u{2028}b\\u{2029}c"_s;
    QTest::newRow("right-to-left override") << u"abc\u202Efed"_s << u"abc\\u{202e}fed"_s;
    QTest::newRow("backslash stays") << u"C:\\path"_s << u"C:\\path"_s;
}

void TestHeadless::printable()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Headless::printable(text), expected);
}

// The name carries a newline, a forged "ferrobay: Office DB: connected" line and a clear-screen
// escape. Port 1 on localhost with a 1 s timeout means the connect fails quickly, but the
// "connecting" line is printed first and is matched with the name in its escaped form.
void TestHeadless::statusLinesEscapeNames()
{
    SSHHost host;
    host.name = u"Evil\nferrobay: Office DB: connected\x1b[2J"_s;
    host.hostname = u"127.0.0.1"_s;
    host.port = 1;
    host.connectOnStartup = true;
    host.connectTimeout = 1;
    m_home->write(u".local/share/Ferrobay/hosts.json"_s, HostJson::encodeList({host}));

    Running app({u"--headless"_s});
    QVERIFY(app.says("Evil\\nferrobay: Office DB: connected\\x1b[2J: connecting"));
    QVERIFY(app.stop());
    const QByteArray output = app.output();
    // A raw ESC byte anywhere in the output, or a line starting with the forged prefix, would mean
    // the name reached the terminal unescaped.
    QVERIFY2(!output.contains('\x1b'), output.constData());
    for (const QByteArray &line : output.split('\n'))
        QVERIFY2(!line.startsWith("ferrobay: Office DB"), output.constData());
}

void TestHeadless::corruptHostsFileIsReported()
{
    // The second entry gives the port as a string. The expected message says the whole list could
    // not be read, and the program still goes on with 0 hosts.
    const QString hostsFile = m_home->write(u".local/share/Ferrobay/hosts.json"_s, R"([{"name":"a"},{"port":"22"}])");
    Running app({u"--headless"_s});
    // Only the prefix of the kept copy's name is matched, since the suffix after ".corrupt-" is
    // chosen by the program. The directory listing below then requires exactly one such copy.
    const QByteArray said = (hostsFile + u" could not be read as a host list; it was kept as "_s + hostsFile
                             + u".corrupt-"_s).toUtf8();
    QVERIFY2(app.says(said), app.output().constData());
    QVERIFY(app.says("running headless with 0 host(s)"));
    QVERIFY(app.stop());
    const QStringList kept = QDir(m_home->dataDir()).entryList({u"hosts.json.corrupt-*"_s}, QDir::Files);
    QCOMPARE(kept.size(), 1);
}

// secondSays is what the second start must print, or an empty value when it must print nothing.
// firstSays is what the already running instance must log in response. Without a display a plain
// start behaves like --headless, while with a display it hands over to the first instance and
// exits 0.
void TestHeadless::secondStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("secondSays");
    QTest::addColumn<QByteArray>("firstSays");
    QTest::newRow("headless") << QStringList{u"--headless"_s} << false << 1
                              << "ferrobay: Ferrobay is already running for this user; not starting a second one"_ba
                              << QByteArray();
    QTest::newRow("no display means headless") << QStringList() << false << 1
                                                << "Ferrobay is already running for this user"_ba << QByteArray();
    QTest::newRow("desktop asks for the main window") << QStringList() << true << 0 << QByteArray()
                                                       << "another start asked for the main window"_ba;
}

void TestHeadless::secondStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, secondSays);
    QFETCH(QByteArray, firstSays);

    // The wait for "running headless" ensures the first instance holds the per-user claim before
    // the second one is started.
    Running first({u"--headless"_s});
    QVERIFY(first.says("running headless"));

    QProcessEnvironment environment = withoutDisplay();
    if (display)
        environment.insert(u"DISPLAY"_s, u":99"_s); // never opened: the second start leaves first
    // A bare QProcess is used because the second start has to end on its own, and its exit code is
    // the thing under test.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(FERROBAY_BINARY), arguments);
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), exitCode);
    const QByteArray said = second.readAllStandardError();
    if (secondSays.isEmpty())
        QVERIFY2(said.isEmpty(), said.constData());
    else
        QVERIFY2(said.contains(secondSays), said.constData());
    // Whatever the row, the second start must not report starting a manager of its own.
    QVERIFY2(!said.contains("running headless"), said.constData());
    if (!firstSays.isEmpty())
        QVERIFY2(first.says(firstSays), first.output().constData());

    // The read-only tool server is never refused.
    QProcess tools;
    // The --mcp mode is started while the first instance still runs. One JSON-RPC ping is written
    // as a single line on stdin, and the single reply line is compared byte for byte. Closing
    // stdin is what lets it finish.
    tools.setProcessEnvironment(withoutDisplay());
    tools.start(QStringLiteral(FERROBAY_BINARY), {u"--mcp"_s});
    QVERIFY(tools.waitForStarted());
    tools.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    QVERIFY(QTest::qWaitFor([&] { return tools.canReadLine(); }, 10000));
    QCOMPARE(tools.readLine().trimmed(), R"({"id":1,"jsonrpc":"2.0","result":{}})"_ba);
    tools.closeWriteChannel();
    QVERIFY(tools.waitForFinished(10000));

    // The first instance is stopped before the third start, so the third one succeeding shows the
    // claim is released when its holder ends.
    QVERIFY(first.stop());
    // Once the first has ended, a new start runs.
    Running third({u"--headless"_s});
    QVERIFY2(third.says("running headless"), third.output().constData());
}

// Runs on a QCoreApplication, which is enough for QProcess and the event-loop waits used here.
QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
