/*
 * Reads the stored preferences when built, arms the automatic checks and fetches the update feed,
 * then publishes whether the feed names a release newer than the running bundle. check() sets busy
 * and sends the request, and onFeedFinished() handles the reply; the checks that send a request
 * end either through failCheck() or by setting available, and both clear busy. The setters emit
 * their change signal only when the value differs, except setLastCheck(), which always emits. Only
 * manual checks show an error message; automatic ones leave just the new last-check time.
 */
#include "update/Updater.h"

#include "platform/Settings.h"
#include "platform/InfoPlist.h"
#include "update/Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// An automatic check that starts less than one minute after the last check ended is skipped;
// manual checks ignore this spacing.
constexpr qint64 minimumAutomaticSpacingMs = 60'000;

// INI files keep no types: a stored Bool comes back as the text "true" or "false".
std::optional<bool> storedBool(const QVariant &value)
{
    // Anything else, including the invalid QVariant of a missing key or text such as "yes", gives
    // nullopt, so the caller's default applies.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == u"true"_s)
            return true;
        if (value.toString() == u"false"_s)
            return false;
    }
    return std::nullopt;
}

} // namespace

// An injected settings store is only borrowed; otherwise m_ownedSettings owns the real one, and
// m_settings is non-null either way.
Updater::Updater(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (m_options.settings) {
        m_settings = m_options.settings;
    } else {
        m_ownedSettings = Settings::open();
        m_settings = m_ownedSettings.get();
    }
    // A missing or unreadable value turns automatic updates on.
    m_autoUpdate = storedBool(m_settings->value(Settings::autoUpdate)).value_or(true);
    const QVariant feed = m_settings->value(Settings::updateFeedURL);
    // Only a stored string replaces the default feed, so a stored empty string stays empty and
    // later fails check() as a bad feed URL.
    m_feedURL = feed.typeId() == QMetaType::QString ? feed.toString() : m_options.defaultFeedURL;

    // Empty options are filled in here, so the rest of the class uses them without checking.
    if (m_options.executablePath.isEmpty())
        m_options.executablePath = QCoreApplication::applicationFilePath();
    if (m_options.tempDir.isEmpty())
        m_options.tempDir = QDir::tempPath();
    if (m_options.processId == 0)
        m_options.processId = QCoreApplication::applicationPid();
    if (!m_options.quit)
        m_options.quit = [] { QCoreApplication::quit(); };

    // Without a bundle, start() arms nothing, check() reports the managed-elsewhere text and
    // install() fails.
    m_bundlePath = bundleContaining(m_options.executablePath);
    if (m_bundlePath) {
        // With no short version key the version is "0", so a release such as "1.0" compares newer.
        m_currentVersion = InfoPlist::string(*m_bundlePath + u"/Contents/Info.plist"_s,
                                             u"CFBundleShortVersionString"_s)
                               .value_or(u"0"_s);
    } else {
        m_currentVersion = QStringLiteral(FERROBAY_VERSION);
    }
}

// abort() can emit finished at once, so the replies are disconnected first and their handlers
// never run. The wait blocks until the verification steps end, because the thread is a child of
// this object and is destroyed with it.
Updater::~Updater()
{
    // Nothing may call back into a half-destroyed updater.
    for (QNetworkReply *reply : {m_feedReply, m_downloadReply}) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
        }
    }
    if (m_verifier) {
        m_verifier->disconnect(this);
        m_verifier->wait();
    }
    m_downloadFile.reset();
    removeWorkDir();
}

std::optional<QString> Updater::bundleContaining(const QString &executablePath)
{
    return InfoPlist::bundleContaining(executablePath);
}

// The schedule is re-armed even when the value is unchanged, which also restarts the first-check
// delay.
void Updater::setAutoUpdate(bool on)
{
    const bool changed = m_autoUpdate != on;
    m_autoUpdate = on;
    m_settings->setValue(Settings::autoUpdate, on);
    if (changed)
        Q_EMIT autoUpdateChanged();
    start();
}

// The member keeps the text as typed and the store keeps it trimmed, so after a restart feedURL()
// returns the trimmed text.
void Updater::setFeedURL(const QString &url)
{
    const bool changed = m_feedURL != url;
    m_feedURL = url;
    m_settings->setValue(Settings::updateFeedURL, url.trimmed());
    if (changed)
        Q_EMIT feedURLChanged();
}

// Both timers are deleted first, so repeated calls never stack schedules; when updates are off or
// there is no bundle, isScheduled() stays false.
void Updater::start()
{
    delete m_timer;
    m_timer = nullptr;
    // A pending first check goes with the schedule that made it, so turning automatic updates
    // off also stops a check that had not happened yet.
    delete m_firstCheck;
    m_firstCheck = nullptr;
    if (!m_autoUpdate || !m_bundlePath)
        return;

    m_firstCheck = new QTimer(this);
    m_firstCheck->setSingleShot(true);
    m_firstCheck->setInterval(m_options.firstCheckDelay);
    // The timer is still emitting, so it is deleted later, and the pointer is cleared so a later
    // start() does not delete it again.
    connect(m_firstCheck, &QTimer::timeout, this, [this] {
        m_firstCheck->deleteLater();
        m_firstCheck = nullptr;
        check(false);
    });
    m_firstCheck->start();

    m_timer = new QTimer(this);
    m_timer->setInterval(m_options.checkInterval);
    connect(m_timer, &QTimer::timeout, this, [this] { check(false); });
    m_timer->start();
}

void Updater::check(bool manual)
{
    // A check or an install already running blocks a new check, manual or not.
    if (m_busy)
        return;
    if (!manual && m_lastCheck) {
        const qint64 elapsed = m_lastCheck->msecsTo(m_options.clock());
        // The elapsed >= 0 test keeps a clock that went backwards from blocking checks; with a
        // check 30 s ago, 30000 < 60000 and this one is skipped.
        if (elapsed >= 0 && elapsed < minimumAutomaticSpacingMs)
            return;
    }
    // This path leaves busy and the last-check time untouched, and an automatic check is silent.
    if (!m_bundlePath) {
        if (manual) {
            setErrorMessage(std::nullopt);
            setStatus(UpdateError::managedElsewhere().description());
        }
        return;
    }

    setBusy(true);
    setErrorMessage(std::nullopt);
    if (manual)
        setStatus(u"Checking\u2026"_s);

    const QString text = m_feedURL.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    // Relative addresses such as "feed.json" are refused, like empty or malformed text.
    if (text.isEmpty() || !url.isValid() || url.isRelative()) {
        failCheck(UpdateError::badFeed(u"bad feed URL"_s), manual);
        return;
    }

    QNetworkRequest request(url);
    // The cache is bypassed so a stored copy never hides a new release; the transfer timeout
    // cancels the request once no data arrives for feedTimeout.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(int(m_options.feedTimeout.count()));
    m_feedReply = network()->get(request);
    // The flag is reset per request, so an oversized earlier feed does not fail this one.
    m_feedTooLarge = false;
    // Given up as soon as the announced or received size passes the cap, so a feed that never
    // ends cannot fill memory.
    connect(m_feedReply, &QNetworkReply::downloadProgress, this,
            [this, reply = m_feedReply](qint64 received, qint64 total) {
                // total is -1 while the size is unknown, so then only the received count can pass
                // the cap.
                if (received > m_options.maxFeedBytes || total > m_options.maxFeedBytes) {
                    m_feedTooLarge = true;
                    reply->abort();
                }
            });
    // The reply is captured instead of read from m_feedReply, which onFeedFinished() clears.
    connect(m_feedReply, &QNetworkReply::finished, this,
            [this, reply = m_feedReply, manual] { onFeedFinished(reply, manual); });
}

// The oversize flag is tested before the network error because the abort it causes reports a
// cancelled operation, which would otherwise read as a timeout.
void Updater::onFeedFinished(QNetworkReply *reply, bool manual)
{
    reply->deleteLater();
    m_feedReply = nullptr;

    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP status, as when no response arrived, this test is skipped and the error test
    // below decides.
    if (code.isValid() && code.toInt() != 200) {
        failCheck(UpdateError::badFeed(u"HTTP "_s + QString::number(code.toInt())), manual);
        return;
    }
    if (m_feedTooLarge) {
        failCheck(UpdateError::feedTooLarge(m_options.maxFeedBytes), manual);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // The transfer timeout is the only reason a feed request is cancelled.
        failCheck(UpdateError::system(reply->error() == QNetworkReply::OperationCanceledError
                                          ? u"The request timed out."_s
                                          : reply->errorString()),
                  manual);
        return;
    }
    QString why;
    // One byte past the cap is read, so a feed of exactly 1048576 bytes passes while one of
    // 1048577 fails, even if no progress signal caught it.
    const QByteArray feed = reply->read(m_options.maxFeedBytes + 1);
    if (feed.size() > m_options.maxFeedBytes) {
        failCheck(UpdateError::feedTooLarge(m_options.maxFeedBytes), manual);
        return;
    }
    const auto manifest = UpdateManifest::decode(feed, &why);
    if (!manifest) {
        failCheck(UpdateError::system(why), manual);
        return;
    }

    setLastCheck(m_options.clock());
    // Only a strictly newer release is published; an equal or older one clears available, so
    // "1.10" beats "1.9" but "1.9" against "1.9" does not.
    if (Version::compare(manifest->version, m_currentVersion) > 0) {
        setAvailable(manifest);
        setStatus(std::nullopt);
    } else {
        setAvailable(std::nullopt);
        setStatus(manual ? std::optional(u"You're on the latest version (v"_s + m_currentVersion + u")."_s)
                         : std::nullopt);
    }
    // Busy clears last, so listeners of busyChanged already see the new status and available
    // release.
    setBusy(false);
}

void Updater::failCheck(const UpdateError &error, bool manual)
{
    setLastCheck(m_options.clock());
    setStatus(std::nullopt);
    if (manual)
        setErrorMessage(error.description());
    setBusy(false);
}

QNetworkAccessManager *Updater::network()
{
    // Created on first use, so an updater that never checks makes no network manager.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

void Updater::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void Updater::setStatus(const std::optional<QString> &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void Updater::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void Updater::setLastCheck(const QDateTime &time)
{
    m_lastCheck = time;
    Q_EMIT lastCheckChanged();
}

void Updater::setAvailable(const std::optional<UpdateManifest> &manifest)
{
    if (m_available == manifest)
        return;
    m_available = manifest;
    Q_EMIT availableChanged();
}
