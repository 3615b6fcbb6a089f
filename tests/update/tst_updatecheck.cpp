/*
 * Tests Updater's feed checks against an UpdateHost on loopback, along with the helpers it relies
 * on: version ordering, manifest decoding and error texts. init gives each test function a fresh
 * home, settings file and host. makeUpdater builds a bundle with the given version and a clock
 * that returns m_now moved on by m_clockStep at each reading, so tests decide what time every
 * check sees. A check starts with check() and runs asynchronously. Tests wait with QTRY_VERIFY
 * until isBusy() turns false, then read status, errorMessage, available, lastCheck and the host's
 * hit counts.
 */
#include "UpdateFixtures.h"
#include "UpdateHost.h"
#include "support/TestHome.h"

#include "platform/Settings.h"
#include "update/UpdateError.h"
#include "update/UpdateManifest.h"
#include "update/Updater.h"
#include "update/Version.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void versionOrder_data();
    void versionOrder();
    void manifestDecoding_data();
    void manifestDecoding();
    void errorDescriptions_data();
    void errorDescriptions();

    void storedSettings_data();
    void storedSettings();
    void runningVersion();
    void checkOutcome_data();
    void checkOutcome();
    void failedChecksKeepTheFoundRelease();
    void automaticFailuresAreSilent();
    void feedURLIsTrimmed();
    void automaticChecksKeepAMinuteApart();
    void overlappingRunsAreRefused();
    void timeout();
    void defaultCaps();
    void feedSizeCap_data();
    void feedSizeCap();
    void schedule();
    void unbundledBuildIsManagedElsewhere();

private:
    std::unique_ptr<Updater> makeUpdater(const QString &runningVersion, UpdaterOptions options = {});
    QString feed(const QString &version) const;

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<UpdateHost> m_host;
    // The instant the clock last returned. Tests move it forward or back to cross or probe the
    // one-minute spacing of automatic checks.
    QDateTime m_now;
    int m_clockStep = 0; // seconds the clock moves on at every reading
};

void TestUpdateCheck::init()
{
    m_home = std::make_unique<TestHome>();
    m_settings = Settings::open(m_home->settingsFile());
    m_host = std::make_unique<UpdateHost>();
    // A fixed start makes lastCheck directly comparable with m_now.
    m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    m_clockStep = 0;
}

void TestUpdateCheck::cleanup()
{
    m_host.reset();
    m_settings.reset();
    m_home.reset();
}

// options comes by value so a test can preset caps and timings. Settings, paths, feed URL and
// clock are always overwritten here, and the bundle is made under the home's Applications folder.
std::unique_ptr<Updater> TestUpdateCheck::makeUpdater(const QString &runningVersion, UpdaterOptions options)
{
    const QString bundle = UpdateFixtures::makeBundle(m_home->path() + u"/Applications"_s, u"Ferrobay.app"_s,
                                                      runningVersion);
    options.settings = m_settings.get();
    options.executablePath = bundle + u"/Contents/MacOS/Ferrobay"_s;
    options.tempDir = m_home->path() + u"/tmp"_s;
    options.defaultFeedURL = m_host->url(u"/ferrobay/appcast.json"_s);
    // With m_clockStep at 0, every reading returns m_now unchanged, so lastCheck equals m_now.
    // With 61, each reading is 61 seconds after the previous one.
    options.clock = [this] { return m_now = m_now.addSecs(m_clockStep); };
    return std::make_unique<Updater>(options);
}

QString TestUpdateCheck::feed(const QString &version) const
{
    // version is inserted raw into the JSON. url points at /u.zip on the host, which answers 404
    // unless a test routes it.
    return uR"({"version":"%1","url":"%2","build":"7","notes":"Fixes"})"_s.arg(version, m_host->url(u"/u.zip"_s));
}

// order is the sign of Version::compare(a, b). The test also checks that the reversed pair gives
// the opposite sign.
void TestUpdateCheck::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");

    QTest::newRow("1.10 after 1.9") << u"1.10"_s << u"1.9"_s << 1;
    QTest::newRow("2.0.0 after 2.0") << u"2.0.0"_s << u"2.0"_s << 1;
    QTest::newRow("2.0-beta after 2.0") << u"2.0-beta"_s << u"2.0"_s << 1;
    QTest::newRow("equal") << u"1.4.2"_s << u"1.4.2"_s << 0;
    QTest::newRow("leading zeros count by value") << u"1.01"_s << u"1.1"_s << 0;
    QTest::newRow("1.2 before 1.10") << u"1.2"_s << u"1.10"_s << -1;
    // Runs longer than 64 bits must still compare by value without overflowing.
    QTest::newRow("digit runs beyond 64 bits") << u"1.99999999999999999999999"_s << u"1.99999999999999999999998"_s << 1;
    QTest::newRow("letters by code, case-sensitive") << u"1.0b"_s << u"1.0B"_s << 1;
    // By character code, 'a' (0x61) is above '1' (0x31).
    QTest::newRow("digit against letter by code") << u"1.a"_s << u"1.1"_s << 1;
    QTest::newRow("empty before anything") << QString() << u"0"_s << -1;
}

void TestUpdateCheck::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    // Folds compare's result to -1, 0 or 1, since only its sign is checked.
    QCOMPARE(Version::compare(a, b) > 0 ? 1 : Version::compare(a, b) < 0 ? -1 : 0, order);
    QCOMPARE(Version::compare(b, a) > 0 ? 1 : Version::compare(b, a) < 0 ? -1 : 0, -order);
}

void TestUpdateCheck::manifestDecoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");

    // Only version and url are required, both as strings. Extra keys are ignored, but an optional
    // key of the wrong type, null included, rejects the whole feed.
    QTest::newRow("only the required keys") << R"({"version":"1.2","url":"https://x/u.zip"})"_ba << true;
    QTest::newRow("every key and unknown ones")
        << R"({"version":"1.2","build":"9","date":"2026-01-01","url":"u","sha256":"ab","notes":"n",
              "minimumSystemVersion":"13.0","channel":"beta"})"_ba
        << true;
    QTest::newRow("missing url") << R"({"version":"1.2"})"_ba << false;
    QTest::newRow("missing version") << R"({"url":"https://x/u.zip"})"_ba << false;
    QTest::newRow("version as number") << R"({"version":1.2,"url":"u"})"_ba << false;
    QTest::newRow("optional key of the wrong type") << R"({"version":"1","url":"u","sha256":null})"_ba << false;
    QTest::newRow("array at the top") << R"([{"version":"1","url":"u"}])"_ba << false;
    QTest::newRow("not JSON") << "<html>502</html>"_ba << false;
}

void TestUpdateCheck::manifestDecoding()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QString error;
    const auto manifest = UpdateManifest::decode(json, &error);
    QCOMPARE(manifest.has_value(), decodes);
    // error is filled exactly when decoding fails.
    QCOMPARE(error.isEmpty(), decodes);
}

// Sizes print in binary units when the rows give a whole number of them, and as plain bytes
// otherwise: 1024 * 1024 gives "1 MiB" but 1000 gives "1000 bytes".
void TestUpdateCheck::errorDescriptions_data()
{
    QTest::addColumn<UpdateError>("error");
    QTest::addColumn<QString>("description");

    QTest::newRow("bad feed") << UpdateError::badFeed(u"HTTP 503"_s) << u"Update check failed: HTTP 503"_s;
    QTest::newRow("bad download") << UpdateError::badDownload(u"bad download URL"_s)
                                  << u"Download failed: bad download URL"_s;
    QTest::newRow("signature") << UpdateError::signature(u"X.app: code object is not signed at all"_s)
                               << u"Download rejected: not signed by the expected developer.\nX.app: code object is not signed at all"_s;
    QTest::newRow("version mismatch") << UpdateError::versionMismatch(u"2.1.0"_s, u"2.1"_s)
                                      << u"Download rejected: bundle is v2.1.0, manifest promised v2.1."_s;
    QTest::newRow("not writable") << UpdateError::notWritable(u"/opt/Ferrobay.app"_s)
                                  << u"Can't replace /opt/Ferrobay.app \u2014 no write permission."_s;
    QTest::newRow("checksum") << UpdateError::checksumMismatch()
                              << u"Download rejected: checksum doesn't match the manifest."_s;
    QTest::newRow("feed too large") << UpdateError::feedTooLarge(1024 * 1024)
                                    << u"Update check failed: the feed is larger than 1 MiB."_s;
    QTest::newRow("download too large") << UpdateError::downloadTooLarge(1024LL * 1024 * 1024)
                                        << u"Download failed: the update is larger than 1 GiB."_s;
    QTest::newRow("unpacks too large") << UpdateError::unpackedTooLarge(2LL * 1024 * 1024 * 1024)
                                       << u"Download rejected: the archive unpacks to more than 2 GiB."_s;
    QTest::newRow("too many entries") << UpdateError::tooManyEntries(100000)
                                      << u"Download rejected: the archive holds more than 100000 entries."_s;
    QTest::newRow("a cap in bytes") << UpdateError::feedTooLarge(1000)
                                    << u"Update check failed: the feed is larger than 1000 bytes."_s;
    // A platform message is shown as it is, with no prefix.
    QTest::newRow("platform error passes through") << UpdateError::system(u"Connection refused"_s)
                                                   << u"Connection refused"_s;
}

void TestUpdateCheck::errorDescriptions()
{
    QFETCH(UpdateError, error);
    QFETCH(QString, description);
    QCOMPARE(error.description(), description);
}

void TestUpdateCheck::storedSettings_data()
{
    QTest::addColumn<QVariant>("storedAuto");
    QTest::addColumn<QVariant>("storedFeed");
    QTest::addColumn<bool>("autoUpdate");
    QTest::addColumn<QString>("feedURL");

    // The built-in default feed, used whenever no usable feed is stored.
    const QString builtIn = u"https://updates.ferrobay.app/ferrobay/appcast.json"_s;
    QTest::newRow("nothing stored") << QVariant() << QVariant() << true << builtIn;
    // A stored feed comes back exactly as stored, leading blank included.
    QTest::newRow("stored off and a feed") << QVariant(false) << QVariant(u" https://a/f.json"_s) << false
                                           << u" https://a/f.json"_s;
    // Only a stored Bool can turn automatic updates off, so "maybe" counts as on.
    QTest::newRow("a non-Bool counts as on") << QVariant(u"maybe"_s) << QVariant() << true << builtIn;
    // A string list is not taken as a feed, so the default is used.
    QTest::newRow("a list is not a feed") << QVariant() << QVariant(QStringList{u"a"_s, u"b"_s}) << true << builtIn;
}

void TestUpdateCheck::storedSettings()
{
    QFETCH(QVariant, storedAuto);
    QFETCH(QVariant, storedFeed);
    QFETCH(bool, autoUpdate);
    QFETCH(QString, feedURL);
    {
        auto writer = Settings::open(m_home->settingsFile());
        if (storedAuto.isValid())
            writer->setValue(Settings::autoUpdate, storedAuto);
        if (storedFeed.isValid())
            writer->setValue(Settings::updateFeedURL, storedFeed);
    }
    // Read back from the file, as a new launch would.
    auto settings = Settings::open(m_home->settingsFile());
    UpdaterOptions options;
    options.settings = settings.get();
    Updater updater(options);
    QCOMPARE(updater.autoUpdate(), autoUpdate);
    QCOMPARE(updater.feedURL(), feedURL);
    // Constructing an Updater schedules nothing.
    QVERIFY(!updater.isScheduled());

    // Flipping the setting writes it at once, and the file holds it as the text "true" or "false".
    updater.setAutoUpdate(!autoUpdate);
    QCOMPARE(Settings::open(m_home->settingsFile())->value(Settings::autoUpdate).toString(),
             autoUpdate ? u"false"_s : u"true"_s);
}

// The real build's bundle gives its directory and the build's version. A made bundle without a
// short version reads as "0".
void TestUpdateCheck::runningVersion()
{
    // The bundle the build makes.
    UpdaterOptions options;
    options.settings = m_settings.get();
    options.executablePath = QStringLiteral(FERROBAY_BUNDLE_DIR) + u"/Contents/MacOS/ferrobay"_s;
    Updater built(options);
    QCOMPARE(built.bundlePath(), std::optional(QStringLiteral(FERROBAY_BUNDLE_DIR)));
    QCOMPARE(built.currentVersion(), QStringLiteral(FERROBAY_VERSION));

    // A bundle without a short version is "0", so any release is newer.
    auto updater = makeUpdater(QString());
    QCOMPARE(updater->currentVersion(), u"0"_s);
    // Any released version, here 1.0, is newer than "0", so it becomes available.
    m_host->serve(u"/ferrobay/appcast.json"_s, feed(u"1.0"_s).toUtf8());
    updater->check(true);
    QTRY_VERIFY(!updater->isBusy());
    QVERIFY(updater->available());
    QCOMPARE(updater->available()->version, u"1.0"_s);
}

void TestUpdateCheck::checkOutcome_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("availableVersion"); // empty: none
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");

    // The status after a successful check that finds nothing newer.
    const QString latest = u"You're on the latest version (v%1)."_s;
    QTest::newRow("1.10 is newer than 1.9") << u"1.9"_s << 200 << QByteArray() << u"1.10"_s << QString() << QString();
    QTest::newRow("2.0-beta is newer than 2.0") << u"2.0"_s << 200 << QByteArray() << u"2.0-beta"_s << QString()
                                                << QString();
    QTest::newRow("same version") << u"1.4"_s << 200 << "1.4"_ba << QString() << latest.arg(u"1.4"_s) << QString();
    QTest::newRow("older version") << u"1.10"_s << 200 << "1.9"_ba << QString() << latest.arg(u"1.10"_s) << QString();
    QTest::newRow("HTTP 404") << u"1.0"_s << 404 << "gone"_ba << QString() << QString()
                              << u"Update check failed: HTTP 404"_s;
    QTest::newRow("HTTP 503") << u"1.0"_s << 503 << "busy"_ba << QString() << QString()
                              << u"Update check failed: HTTP 503"_s;
    QTest::newRow("missing url") << u"1.0"_s << 200 << R"({"version":"9"})"_ba << QString() << QString()
                                 << u"The feed is missing the key \"url\"."_s;
    // Offset 11 is the body's full length: `{"version":` is 11 bytes, so the parser runs out
    // there.
    QTest::newRow("bad JSON") << u"1.0"_s << 200 << R"({"version":)"_ba << QString() << QString()
                              << u"The feed is not valid JSON (unterminated object at offset 11)."_s;
}

void TestUpdateCheck::checkOutcome()
{
    QFETCH(QString, running);
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(QString, availableVersion);
    QFETCH(QString, status);
    QFETCH(QString, error);

    // An empty body becomes feed(availableVersion). A body that is already JSON, or that comes
    // with an error status, is served unchanged. Any other body is a version wrapped by feed(), so
    // "same version" serves feed("1.4").
    const QByteArray served = body.isEmpty() ? feed(availableVersion).toUtf8()
        : body.startsWith('{') || httpStatus != 200 ? body
                                                    : feed(QString::fromUtf8(body)).toUtf8();
    m_host->serve(u"/ferrobay/appcast.json"_s, UpdateHost::Response{httpStatus, served, false});
    auto updater = makeUpdater(running);
    // busyChanged must fire exactly twice per check, once when it starts and once when it
    // finishes.
    QSignalSpy busy(updater.get(), &Updater::busyChanged);

    updater->check(true);
    // Busy and the "Checking…" status are set before check() returns; the answer comes later.
    QVERIFY(updater->isBusy());
    QCOMPARE(updater->status(), std::optional(u"Checking\u2026"_s));
    QTRY_VERIFY(!updater->isBusy());

    QCOMPARE(busy.count(), 2);
    QCOMPARE(updater->available() ? updater->available()->version : QString(), availableVersion);
    if (updater->available()) {
        QCOMPARE(updater->available()->build, u"7"_s);
        QCOMPARE(updater->available()->url, m_host->url(u"/u.zip"_s));
    }
    QCOMPARE(updater->status().value_or(QString()), status);
    QCOMPARE(updater->errorMessage().value_or(QString()), error);
    // With the clock step at 0, lastCheck is exactly m_now whether the check succeeded or failed.
    QCOMPARE(updater->lastCheck(), std::optional(m_now));
    // Each check makes exactly one request.
    QCOMPARE(m_host->hits(u"/ferrobay/appcast.json"_s), 1);
}

// A failed check leaves the release found earlier in place. A later good answer replaces it even
// when, as here, that answer is not newer.
void TestUpdateCheck::failedChecksKeepTheFoundRelease()
{
    auto updater = makeUpdater(u"1.0"_s);
    m_host->serve(u"/ferrobay/appcast.json"_s, feed(u"1.1"_s).toUtf8());
    updater->check(true);
    QTRY_VERIFY(!updater->isBusy());
    QVERIFY(updater->available());

    m_host->serve(u"/ferrobay/appcast.json"_s, UpdateHost::Response{500, "oops", false});
    updater->check(true);
    QTRY_VERIFY(!updater->isBusy());
    QCOMPARE(updater->errorMessage(), std::optional(u"Update check failed: HTTP 500"_s));
    QVERIFY(updater->available());
    QCOMPARE(updater->available()->version, u"1.1"_s);

    // The next good answer replaces it; a manual check clears the old error first.
    m_host->serve(u"/ferrobay/appcast.json"_s, feed(u"1.0"_s).toUtf8());
    updater->check(true);
    // Checked before waiting, because check(true) clears the error synchronously.
    QVERIFY(!updater->errorMessage());
    QTRY_VERIFY(!updater->isBusy());
    // The feed's 1.0 equals the running 1.0, so nothing is available any more.
    QVERIFY(!updater->available());
}

// An automatic check that fails sets no status and no error, yet still records lastCheck.
void TestUpdateCheck::automaticFailuresAreSilent()
{
    auto updater = makeUpdater(u"1.0"_s);
    m_host->serve(u"/ferrobay/appcast.json"_s, UpdateHost::Response{404, {}, false});
    updater->check(false);
    QVERIFY(!updater->status());
    QTRY_VERIFY(!updater->isBusy());
    QVERIFY(!updater->status());
    QVERIFY(!updater->errorMessage());
    QCOMPARE(updater->lastCheck(), std::optional(m_now));

    // An empty address fails at once: silently when automatic, with the reason when asked for.
    updater->setFeedURL(u"  \n"_s);
    // Moving 61 seconds on keeps this automatic check clear of the one-minute spacing.
    m_now = m_now.addSecs(61);
    updater->check(false);
    // A blank address ends the check before any request, so the updater is not busy right after
    // the call.
    QVERIFY(!updater->isBusy());
    QVERIFY(!updater->errorMessage());
    QCOMPARE(updater->lastCheck(), std::optional(m_now));
    updater->check(true);
    QCOMPARE(updater->errorMessage(), std::optional(u"Update check failed: bad feed URL"_s));
    QVERIFY(!updater->status());
    // Only the first check reached the host; both blank-address checks failed before sending
    // anything.
    QCOMPARE(m_host->hits(u"/ferrobay/appcast.json"_s), 1);
}

// feedURL() keeps the text as typed, while the stored setting and the address actually requested
// are trimmed, as the hit on /custom/feed.json shows.
void TestUpdateCheck::feedURLIsTrimmed()
{
    auto updater = makeUpdater(u"1.0"_s);
    QSignalSpy changed(updater.get(), &Updater::feedURLChanged);
    const QString typed = u"  "_s + m_host->url(u"/custom/feed.json"_s) + u"\n"_s;
    updater->setFeedURL(typed);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(updater->feedURL(), typed);
    QVERIFY(!updater->isBusy()); // setting the address starts no check
    QCOMPARE(Settings::open(m_home->settingsFile())->value(Settings::updateFeedURL).toString(),
             m_host->url(u"/custom/feed.json"_s));

    m_host->serve(u"/custom/feed.json"_s, feed(u"3"_s).toUtf8());
    updater->check(true);
    QTRY_VERIFY(!updater->isBusy());
    QCOMPARE(m_host->hits(u"/custom/feed.json"_s), 1);
    QVERIFY(updater->available());
}

// Automatic checks less than a minute after the last one are dropped with no change at all. Manual
// checks ignore the spacing.
void TestUpdateCheck::automaticChecksKeepAMinuteApart()
{
    auto updater = makeUpdater(u"1.0"_s);
    m_host->serve(u"/ferrobay/appcast.json"_s, feed(u"1.1"_s).toUtf8());
    const QString path = u"/ferrobay/appcast.json"_s;

    updater->check(false);
    QTRY_VERIFY(!updater->isBusy());
    QCOMPARE(m_host->hits(path), 1);

    QSignalSpy anyChange(updater.get(), &Updater::lastCheckChanged);
    m_now = m_now.addSecs(59);
    updater->check(false);
    QVERIFY(!updater->isBusy());
    QCOMPARE(anyChange.count(), 0);

    // A manual check right after an automatic one still runs.
    updater->check(true);
    QTRY_VERIFY(!updater->isBusy());
    QCOMPARE(m_host->hits(path), 2);

    // The clock is now 60 seconds after the manual check and 119 after the first automatic one,
    // and this automatic check runs.
    m_now = m_now.addSecs(60);
    updater->check(false);
    QTRY_VERIFY(!updater->isBusy());
    QCOMPARE(m_host->hits(path), 3);

    // A clock set back is no reason to stop checking.
    m_now = m_now.addDays(-1);
    updater->check(false);
    QTRY_VERIFY(!updater->isBusy());
    QCOMPARE(m_host->hits(path), 4);
}

// While a check hangs, further checks and install() are refused without status changes or
// requests.
void TestUpdateCheck::overlappingRunsAreRefused()
{
    auto updater = makeUpdater(u"1.0"_s);
    m_host->serve(u"/ferrobay/appcast.json"_s, feed(u"1.1"_s).toUtf8());
    updater->check(true);
    QTRY_VERIFY(!updater->isBusy());
    QVERIFY(updater->available());

    // The hanging route takes the request and never answers, which keeps the check in flight.
    m_host->serve(u"/ferrobay/appcast.json"_s, UpdateHost::Response{200, {}, true});
    // Two minutes keep this automatic check clear of the spacing.
    m_now = m_now.addSecs(120);
    updater->check(false);
    // Waiting for the host to count the request proves the check is in flight before the refusals
    // are tried.
    QTRY_COMPARE(m_host->hits(u"/ferrobay/appcast.json"_s), 2);
    QVERIFY(updater->isBusy());

    QSignalSpy status(updater.get(), &Updater::statusChanged);
    updater->check(true);
    updater->install();
    QCOMPARE(status.count(), 0);
    QCOMPARE(m_host->hits(u"/ferrobay/appcast.json"_s), 2);
    // install() fetched nothing from the found release's URL.
    QCOMPARE(m_host->hits(u"/u.zip"_s), 0);
}

void TestUpdateCheck::timeout()
{
    UpdaterOptions options;
    // With 50 ms and a host that never answers, the check ends with the timeout message instead of
    // hanging.
    options.feedTimeout = 50ms;
    auto updater = makeUpdater(u"1.0"_s, options);
    m_host->serve(u"/ferrobay/appcast.json"_s, UpdateHost::Response{200, {}, true});
    updater->check(true);
    QTRY_VERIFY(!updater->isBusy());
    QCOMPARE(updater->errorMessage(), std::optional(u"The request timed out."_s));
}

void TestUpdateCheck::defaultCaps()
{
    const UpdaterOptions options;
    // The default caps are exactly 1 MiB for the feed and 1 GiB for a download. Unpacking allows
    // at least as many bytes as a download may hold, and at least one entry.
    QCOMPARE(UpdateError::sizeText(options.maxFeedBytes), u"1 MiB"_s);
    QCOMPARE(UpdateError::sizeText(options.maxDownloadBytes), u"1 GiB"_s);
    QVERIFY(options.unpackLimits.maxBytes >= options.maxDownloadBytes);
    QVERIFY(options.unpackLimits.maxEntries > 0);
}

void TestUpdateCheck::feedSizeCap_data()
{
    // padding is the total body size in bytes, except that 1 selects a body of a mebibyte.
    QTest::addColumn<int>("padding");
    QTest::addColumn<bool>("unannounced");
    QTest::addColumn<QString>("error");
    // With the cap set to 1024, the error names it as 1 KiB.
    const QString tooLarge = u"Update check failed: the feed is larger than 1 KiB."_s;
    QTest::newRow("at the cap") << 1024 << false << QString();
    QTest::newRow("over the cap, announced") << 1025 << false << tooLarge;
    // Without Content-Length, the cap must hold while the body streams, since only the connection
    // closing ends it.
    QTest::newRow("over the cap, without a length") << 1025 << true << tooLarge;
    QTest::newRow("far over the cap, without a length") << 1 << true << tooLarge;
}

void TestUpdateCheck::feedSizeCap()
{
    QFETCH(int, padding);
    QFETCH(bool, unannounced);
    QFETCH(QString, error);
    // A valid feed padded with blanks to exactly `padding` bytes (or a megabyte for 1).
    QByteArray body = feed(u"9.0"_s).toUtf8();
    // Trailing spaces keep the JSON valid. Padding 1025 gives a 1025-byte body, one over the 1024
    // cap; padding 1 gives 1 << 20 = 1048576 bytes.
    body.append(QByteArray((padding == 1 ? 1 << 20 : padding) - body.size(), ' '));
    // The fourth field sets unannounced, which drops Content-Length.
    m_host->serve(u"/ferrobay/appcast.json"_s, UpdateHost::Response{200, body, false, unannounced});
    UpdaterOptions options;
    options.maxFeedBytes = 1024;
    auto updater = makeUpdater(u"1.0"_s, options);
    updater->check(true);
    QTRY_VERIFY(!updater->isBusy());
    QCOMPARE(updater->errorMessage().value_or(QString()), error);
    // A release is found exactly when the feed was accepted.
    QCOMPARE(updater->available().has_value(), error.isEmpty());
}

void TestUpdateCheck::schedule()
{
    UpdaterOptions options;
    // The first check comes after 10 ms, then one every 40 ms.
    options.firstCheckDelay = 10ms;
    options.checkInterval = 40ms;
    // Each reading of the clock is a minute later, so the one-minute spacing never interferes.
    m_clockStep = 61;
    auto updater = makeUpdater(u"1.0"_s, options);
    m_host->serve(u"/ferrobay/appcast.json"_s, feed(u"1.1"_s).toUtf8());
    const QString path = u"/ferrobay/appcast.json"_s;

    QVERIFY(!updater->isScheduled()); // construction schedules nothing
    updater->start();
    QVERIFY(updater->isScheduled());
    // At least three requests show that the timer repeats, not just the first delayed check.
    QTRY_VERIFY(m_host->hits(path) >= 3);
    QTRY_VERIFY(updater->available());

    updater->setAutoUpdate(false);
    // Turning automatic updates off unschedules at once. A check already running may still finish,
    // hence the wait.
    QVERIFY(!updater->isScheduled());
    QTRY_VERIFY(!updater->isBusy());
    // The count is taken once idle, so any growth after re-enabling comes from the new schedule.
    const int hits = m_host->hits(path);

    updater->setAutoUpdate(true);
    QVERIFY(updater->isScheduled());
    QTRY_VERIFY(m_host->hits(path) > hits);
}

// An executable outside "<name>.app/Contents/MacOS" has no bundle. Its version comes from the
// build, start() schedules nothing, and a manual check answers at once with a status and no
// request.
void TestUpdateCheck::unbundledBuildIsManagedElsewhere()
{
    UpdaterOptions options;
    options.settings = m_settings.get();
    options.defaultFeedURL = m_host->url(u"/ferrobay/appcast.json"_s);
    options.executablePath = m_home->path() + u"/bin/ferrobay"_s;
    Updater updater(options);
    QVERIFY(!updater.bundlePath());
    QCOMPARE(updater.currentVersion(), QStringLiteral(FERROBAY_VERSION));

    updater.start();
    QVERIFY(!updater.isScheduled());
    updater.check(true);
    QVERIFY(!updater.isBusy());
    QCOMPARE(updater.status(), std::optional(u"Updates of this installation of Ferrobay are managed elsewhere."_s));
    QCOMPARE(m_host->hits(u"/ferrobay/appcast.json"_s), 0);

    // Paths that merely look like a bundle do not count.
    QVERIFY(!Updater::bundleContaining(u"/opt/Ferrobay.app/Contents/bin/ferrobay"_s));
    QVERIFY(!Updater::bundleContaining(u"/opt/Ferrobay/Contents/MacOS/ferrobay"_s));
    QCOMPARE(Updater::bundleContaining(u"/opt/X.app/Contents/MacOS/ferrobay"_s), std::optional(u"/opt/X.app"_s));
}

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
