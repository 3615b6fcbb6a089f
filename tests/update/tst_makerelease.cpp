// The release tool end to end: tools/make-release seals and zips the built bundle and writes the
// feed, and an installed older copy updates itself from them over loopback HTTP.
#include "UpdateFixtures.h"
#include "UpdateHost.h"
#include "support/TestHome.h"

#include "platform/InfoPlist.h"
#include "platform/Settings.h"
#include "update/BundleSeal.h"
#include "update/UpdateManifest.h"
#include "update/Updater.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The team that the updated bundle is verified for at the end of the install test.
const QString team = u"Q7RZ4KX2PM"_s;
// The public half of the release key, as the owner's sign-bundle --public-key printed it.
const QString releasePublicKey = u"SgoTHYzD7MXCUbiwIUwbjdZYynkgLAALR2MZv1kJGGo="_s;

// Result of one release tool run. status stays -1 when the tool times out or does not exit
// normally.
struct Run
{
    int status = -1;
    QString output; // standard output and error together
};

// Always passes --no-build and the build directory, so the tool packs the existing build; the
// caller's arguments follow. If the tool has not finished after two minutes, an empty Run comes
// back.
Run makeRelease(const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(FERROBAY_MAKE_RELEASE),
               QStringList{u"--no-build"_s, u"--build-dir"_s, QStringLiteral(FERROBAY_BUILD_DIR)} + arguments);
    if (!tool.waitForFinished(120'000))
        return {};
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, QString::fromUtf8(tool.readAll())};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool alive(qint64 pid)
{
    // The relaunched application is not our child; nobody may reap it, so a zombie counts as gone.
    const QByteArray stat = readAll(u"/proc/%1/stat"_s.arg(pid));
    // The command name in parentheses may itself contain ')' or spaces, so the state is read two
    // characters past the last ')'. For example, "4321 (cat) S 1" has ')' at 9 and the state 'S'
    // at 11. A missing /proc entry reads as empty, lastIndexOf gives -1, and the process counts as
    // gone.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// Processes running `executable`, by the file they were started from.
QList<qint64> processesOf(const QString &executable)
{
    // Scans only the numeric /proc entries. The exe link names the file the process was started
    // from with links resolved, so callers pass the real executable rather than a link to it.
    QList<qint64> found;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && QFile::symLinkTarget(u"/proc/"_s + entry + u"/exe"_s) == executable && alive(pid))
            found.append(pid);
    }
    return found;
}

} // namespace

class TestMakeRelease : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void releaseUpdatesAnInstalledOlderCopy();
    void refusals_data();
    void refusals();

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    UpdateFixtures::KeyPair m_key;
    QString m_dist;
    QProcess m_standIn; // plays the running application whose end the swap script waits for
    // Processes found running the new executable. cleanup kills them, so a failed test leaves no
    // relaunched copy running.
    QList<qint64> m_relaunched;
};

void TestMakeRelease::init()
{
    m_home = std::make_unique<TestHome>();
    m_settings = Settings::open(m_home->settingsFile());
    m_key = UpdateFixtures::makeKeyPair(m_home->path() + u"/keys/release.pem"_s);
    m_dist = m_home->path() + u"/dist"_s;
}

void TestMakeRelease::cleanup()
{
    for (const qint64 pid : std::as_const(m_relaunched)) {
        if (alive(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
    m_relaunched.clear();
    if (m_standIn.state() != QProcess::NotRunning) {
        m_standIn.kill();
        m_standIn.waitForFinished();
    }
    m_settings.reset();
    m_home.reset();
}

void TestMakeRelease::releaseUpdatesAnInstalledOlderCopy()
{
    const QString apps = m_home->path() + u"/Applications"_s;
    const QString installed = UpdateFixtures::makeBundle(apps, u"Ferrobay.app"_s, u"1.0"_s);
    // Quotes, a backslash, multi-byte UTF-8 and a tab exercise the tool's JSON escaping. The feed
    // must give the notes back unchanged except for the final line break, as the chopped(1)
    // comparison shows.
    const QByteArray notes = "Fixes \"quoted\" names\nand a back\\slash \xe2\x80\x94 \xc3\xbcn\xc3\xaf" "code\ttab\n";
    const QString notesFile = m_home->write(u"notes.txt"_s, notes);
    UpdateHost host;

    // The positional arguments are the version, the private key file and the base URL the zip will
    // be published under. --pinned-key names this test's key as the one to accept.
    const Run made = makeRelease({u"--pinned-key"_s, QString::fromLatin1(m_key.publicKey.toBase64()), u"--out"_s,
                                  m_dist, u"--notes"_s, notesFile, u"1.1"_s, m_key.privateKeyFile,
                                  host.url(u"/ferrobay"_s)});
    QVERIFY2(made.status == 0, qPrintable(made.output));
    // The key it used is shown before anything is published.
    QVERIFY2(made.output.contains(u"public half of %1: %2\n"_s.arg(m_key.privateKeyFile,
                                                                    QString::fromLatin1(m_key.publicKey.toBase64()))),
             qPrintable(made.output));

    const QByteArray zip = readAll(m_dist + u"/Ferrobay-1.1.zip"_s);
    QVERIFY(!zip.isEmpty());
    const QByteArray feed = readAll(m_dist + u"/appcast.json"_s);
    QString error;
    const auto manifest = UpdateManifest::decode(feed, &error);
    QVERIFY2(manifest, qPrintable(error));
    QCOMPARE(manifest->version, u"1.1"_s);
    // The download URL is the base URL joined with the zip's file name. sha256 is the digest of
    // the zip written to --out.
    QCOMPARE(manifest->url, host.url(u"/ferrobay/Ferrobay-1.1.zip"_s));
    QCOMPARE(manifest->sha256, QString::fromLatin1(UpdateFixtures::sha256Hex(zip)));
    QCOMPARE(manifest->notes, QString::fromUtf8(notes.chopped(1)));
    // date must be in UTC, in ISO form, to whole seconds.
    QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s).match(manifest->date).hasMatch(),
             qPrintable(manifest->date));
    host.serve(u"/ferrobay/appcast.json"_s, feed);
    host.serve(u"/ferrobay/Ferrobay-1.1.zip"_s, zip);

    m_standIn.start(u"/bin/cat"_s, {});
    QVERIFY(m_standIn.waitForStarted());
    UpdaterOptions options;
    options.settings = m_settings.get();
    options.defaultFeedURL = host.url(u"/ferrobay/appcast.json"_s);
    options.executablePath = installed + u"/Contents/MacOS/Ferrobay"_s;
    options.tempDir = m_home->path() + u"/tmp"_s;
    options.sealKeys = {{team, m_key.publicKey}};
    options.processId = m_standIn.processId();
    int quitCalls = 0;
    options.quit = [&] {
        ++quitCalls;
        m_standIn.closeWriteChannel();
    };
    QVERIFY(QDir().mkpath(options.tempDir));
    // Without a display the new version starts headless, the mode that ends cleanly on SIGTERM.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    Updater updater(options);
    QCOMPARE(updater.currentVersion(), u"1.0"_s);

    // A manual check. Afterwards available must equal the manifest decoded above exactly.
    updater.check(true);
    QTRY_VERIFY(!updater.isBusy());
    QVERIFY2(!updater.errorMessage(), qPrintable(updater.errorMessage().value_or(QString())));
    QCOMPARE(updater.available(), manifest);

    updater.install();
    // Waiting for either quit or idle lets an install that fails show its error below instead of a
    // timeout. quit must be called exactly once.
    QTRY_VERIFY_WITH_TIMEOUT(quitCalls == 1 || !updater.isBusy(), 30'000);
    QVERIFY2(!updater.errorMessage(), qPrintable(updater.errorMessage().value_or(QString())));
    QCOMPARE(quitCalls, 1);

    // The script swaps once the stand-in has ended and starts the new bundle's executable.
    const QString executable = installed + u"/Contents/MacOS/ferrobay"_s;
    // The assignment runs at each poll, so m_relaunched holds the last list found and cleanup sees
    // it even if the wait fails.
    QTRY_VERIFY_WITH_TIMEOUT(!(m_relaunched = processesOf(executable)).isEmpty(), 30'000);
    QCOMPARE(m_relaunched.size(), 1);
    // After the swap, the capitalised name still resolves to the lower-case executable.
    QCOMPARE(QFileInfo(installed + u"/Contents/MacOS/Ferrobay"_s).canonicalFilePath(), executable);
    QCOMPARE(InfoPlist::string(installed + u"/Contents/Info.plist"_s, u"CFBundleShortVersionString"_s),
             std::optional(u"1.1"_s));
    // The installed executable now has the build's bytes, and the whole bundle still verifies
    // under team with the test key.
    QCOMPARE(readAll(executable), readAll(QStringLiteral(FERROBAY_BUNDLE_DIR) + u"/Contents/MacOS/ferrobay"_s));
    const BundleSeal::Result seal = BundleSeal::verify(installed, team, {{team, m_key.publicKey}});
    QVERIFY2(seal.satisfied, qPrintable(seal.output));
    // No ".old" copy of the replaced bundle may remain beside it.
    QVERIFY(!QFileInfo::exists(installed + u".old"_s));

    ::kill(pid_t(m_relaunched.first()), SIGTERM);
    // The signal was SIGTERM, not SIGKILL, so this shows the headless process ends on its own
    // within ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!alive(m_relaunched.first()), 10'000);
}

void TestMakeRelease::refusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message"); // part of what the tool prints

    // Without --pinned-key the tool compares against the key pinned at build time and prints that
    // key after "pinned by this build:". The test key is not that key.
    QTest::newRow("a key the build does not pin")
        << u"no override"_s << u"pinned by this build:  "_s + releasePublicKey + u'\n';
    QTest::newRow("a key other than the pinned one") << u"other key"_s << u"is not the release key"_s;
    QTest::newRow("not an Ed25519 key") << u"x25519"_s << u"is not an Ed25519 private key"_s;
    QTest::newRow("a version that is no file name") << u"version ../1"_s << u"is not a version"_s;
    QTest::newRow("notes that are not UTF-8") << u"latin-1 notes"_s << u"is not UTF-8 text"_s;
}

// Each situation changes one input of an otherwise accepted run. Every refusal must exit with 1,
// print its message and leave no --out directory, so nothing is published.
void TestMakeRelease::refusals()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);

    const QString pinned = QString::fromLatin1(m_key.publicKey.toBase64());
    QString key = m_key.privateKeyFile;
    QString version = u"1.1"_s;
    QStringList options{u"--out"_s, m_dist, u"--pinned-key"_s, pinned};
    if (situation == u"no override"_s)
        options = {u"--out"_s, m_dist};
    else if (situation == u"other key"_s)
        key = UpdateFixtures::makeKeyPair(m_home->path() + u"/keys/other.pem"_s).privateKeyFile;
    else if (situation == u"x25519"_s)
        key = UpdateFixtures::makeKeyPair(m_home->path() + u"/keys/x25519.pem"_s, "X25519").privateKeyFile;
    else if (situation == u"version ../1"_s)
        version = u"../1"_s;
    else if (situation == u"latin-1 notes"_s)
        options << u"--notes"_s << m_home->write(u"notes.txt"_s, "caf\xe9\n");

    // For the latin-1 notes row, the byte 0xE9 followed by a line break is no valid UTF-8
    // sequence.
    const Run made = makeRelease(options + QStringList{version, key});
    QCOMPARE(made.status, 1);
    QVERIFY2(made.output.contains(message), qPrintable(made.output));
    QVERIFY2(!QFileInfo::exists(m_dist), qPrintable(made.output));
}

QTEST_GUILESS_MAIN(TestMakeRelease)
#include "tst_makerelease.moc"
