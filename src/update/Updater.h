#pragma once

#include "update/BundleSeal.h"
#include "update/UpdateError.h"
#include "update/UpdateManifest.h"
#include "update/UpdateSteps.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class QThread;
class QTimer;

/// Every side effect of the updater comes in here; the defaults are the real ones.
struct UpdaterOptions
{
    QSettings *settings = nullptr; // nullptr: the real settings store, owned by the updater
    QString defaultFeedURL = QStringLiteral("https://updates.ferrobay.app/ferrobay/appcast.json");
    std::chrono::milliseconds firstCheckDelay{5'000};
    std::chrono::milliseconds checkInterval{21'600'000};
    std::chrono::milliseconds feedTimeout{20'000};
    // A download that receives nothing for this long is given up.
    std::chrono::milliseconds downloadIdleTimeout{60'000};
    // A hostile or broken server must not fill memory or the disk before the seal is checked.
    qint64 maxFeedBytes = 1024 * 1024;
    qint64 maxDownloadBytes = 1024LL * 1024 * 1024;
    UpdateSteps::UnpackLimits unpackLimits;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    BundleSeal::KeyTable sealKeys = UpdateSteps::releaseKeys();
    QString executablePath;   // empty: the running executable
    QString tempDir;          // empty: the system temporary folder
    qint64 processId = 0;     // 0: this process; the swap script waits for it to end
    QString shell = QStringLiteral("/bin/sh");
    std::function<void()> quit; // empty: quit the application
};

/// Finds out whether a newer release exists (from the update feed, on a schedule or on request)
/// and installs it: download, checksum, seal, version, then a script swaps the bundle once the
/// application has quit. State lives on the main thread and is published through the signals.
class Updater : public QObject
{
    Q_OBJECT

public:
    using Options = UpdaterOptions;

    explicit Updater(Options options = Options(), QObject *parent = nullptr);
    ~Updater() override;

    bool autoUpdate() const { return m_autoUpdate; }
    /// Stores the choice and re-arms the schedule.
    void setAutoUpdate(bool on);
    /// The feed address as the user typed it (stored trimmed).
    QString feedURL() const { return m_feedURL; }
    void setFeedURL(const QString &url);

    /// The release the last successful check found newer than the running one.
    const std::optional<UpdateManifest> &available() const { return m_available; }
    /// A check or an install runs; either refuses to start meanwhile.
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &status() const { return m_status; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    /// When the last check that actually ran ended.
    const std::optional<QDateTime> &lastCheck() const { return m_lastCheck; }
    /// Whether the repeating automatic check is armed.
    bool isScheduled() const { return m_timer != nullptr; }

    /// The running bundle's short version, "0" when it has none; without a bundle, the version
    /// this build was made as.
    QString currentVersion() const { return m_currentVersion; }
    /// The installed bundle this process runs from; none when the executable is not inside
    /// X.app/Contents/MacOS, whose updates are then managed elsewhere.
    const std::optional<QString> &bundlePath() const { return m_bundlePath; }

    /// (Re)arms the automatic checks: one after the first-check delay, then every interval.
    void start();
    /// One feed check; `manual` when the user asked for it.
    void check(bool manual);
    /// Downloads, verifies and installs `available()`, then quits for the swap.
    void install();

    /// The bundle containing an executable at X.app/Contents/MacOS/<name>, if it is in one.
    static std::optional<QString> bundleContaining(const QString &executablePath);

Q_SIGNALS:
    void autoUpdateChanged();
    void feedURLChanged();
    void availableChanged();
    void busyChanged();
    void statusChanged();
    void errorMessageChanged();
    void lastCheckChanged();
    void downloadProgress(qint64 received, qint64 total);
    /// An install failed; the window shows "Update failed" with this description.
    void installFailed(const QString &description);

private:
    void setBusy(bool busy);
    void setStatus(const std::optional<QString> &status);
    void setErrorMessage(const std::optional<QString> &message);
    void setLastCheck(const QDateTime &time);
    void setAvailable(const std::optional<UpdateManifest> &manifest);

    void onFeedFinished(QNetworkReply *reply, bool manual);
    void failCheck(const UpdateError &error, bool manual);

    void download(const UpdateManifest &manifest);
    void onDownloadFinished(QNetworkReply *reply);
    void verifyInBackground(const UpdateManifest &manifest);
    std::optional<UpdateError> swapAndRelaunch(const QString &newBundle);
    void failInstall(const UpdateError &error);
    void removeWorkDir();
    QNetworkAccessManager *network();

    Options m_options;
    std::unique_ptr<QSettings> m_ownedSettings;
    QSettings *m_settings = nullptr;
    QNetworkAccessManager *m_network = nullptr;

    bool m_autoUpdate = true;
    QString m_feedURL;
    std::optional<UpdateManifest> m_available;
    bool m_busy = false;
    std::optional<QString> m_status;
    std::optional<QString> m_errorMessage;
    std::optional<QDateTime> m_lastCheck;

    QTimer *m_timer = nullptr;
    QTimer *m_firstCheck = nullptr;
    QNetworkReply *m_feedReply = nullptr;
    bool m_feedTooLarge = false;

    std::optional<QString> m_bundlePath;
    QString m_currentVersion;

    // The install in flight.
    QString m_workDir;
    QNetworkReply *m_downloadReply = nullptr;
    std::unique_ptr<QFile> m_downloadFile;
    qint64 m_downloaded = 0;
    bool m_downloadTooLarge = false;
    QThread *m_verifier = nullptr;
};
