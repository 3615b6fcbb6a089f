/*
 * Takes the available release from download to swap: install() starts the work, download() streams
 * the archive into a new owner-only working folder, onDownloadFinished() checks size, HTTP status,
 * file writes and network errors, and verifyInBackground() runs checksum, unpack, seal and version
 * checks on a worker thread. When those pass, swapAndRelaunch() writes the swap script, starts it
 * detached, and the application quits. Each failure goes through failInstall(), which removes the
 * working folder, shows the error, emits installFailed and clears busy.
 */
#include "update/Updater.h"

#include "platform/FileIO.h"
#include "update/UpdateSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

void Updater::install()
{
    // Without a release, or while a check or install runs, the call does nothing.
    if (!m_available || m_busy)
        return;
    const UpdateManifest manifest = *m_available;
    setErrorMessage(std::nullopt);
    // Busy is set before the bundle test so failInstall() has a busy state to clear.
    setBusy(true);
    setStatus(u"Downloading v"_s + manifest.version + u"\u2026"_s);
    if (!m_bundlePath) {
        failInstall(UpdateError::managedElsewhere());
        return;
    }
    download(manifest);
}

void Updater::download(const UpdateManifest &manifest)
{
    const QUrl url(manifest.url, QUrl::StrictMode);
    if (manifest.url.isEmpty() || !url.isValid() || url.isRelative()) {
        failInstall(UpdateError::badDownload(u"bad download URL"_s));
        return;
    }

    // Made before the download so the archive streams straight into it; private to this user,
    // since the swap script later runs what it holds.
    const QString name = u"FerrobayUpdate-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QDir root(m_options.tempDir);
    // mkpath makes the temporary root if it is missing; mkdir fails if the random name already
    // exists, which ends the install.
    if (!QDir().mkpath(root.absolutePath())
        || !root.mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        failInstall(UpdateError::system(u"Could not create the folder %1."_s.arg(root.filePath(name))));
        return;
    }
    m_workDir = root.absoluteFilePath(name);

    m_downloadFile = std::make_unique<QFile>(m_workDir + u"/update.zip"_s);
    if (!m_downloadFile->open(QIODevice::WriteOnly)) {
        failInstall(UpdateError::system(m_downloadFile->errorString()));
        return;
    }

    QNetworkRequest request(url);
    // The transfer timeout acts as an idle timeout: only a stretch with no data cancels the
    // download.
    request.setTransferTimeout(int(m_options.downloadIdleTimeout.count()));
    m_downloadReply = network()->get(request);
    QNetworkReply *reply = m_downloadReply;
    m_downloaded = 0;
    m_downloadTooLarge = false;
    // Given up as soon as the announced or received size passes the cap, before the disk fills.
    const auto tooLarge = [this, reply](qint64 size) {
        if (size <= m_options.maxDownloadBytes)
            return false;
        m_downloadTooLarge = true;
        reply->abort();
        return true;
    };
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, tooLarge] {
        // Bytes are counted before the write, so a chunk that passes the cap never reaches the
        // disk.
        const QByteArray bytes = reply->readAll();
        m_downloaded += bytes.size();
        if (tooLarge(m_downloaded))
            return;
        if (m_downloadFile->write(bytes) < 0)
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, tooLarge](qint64 received, qint64 total) {
        // Progress is forwarded only while the announced size stays within the cap.
        if (!tooLarge(total))
            Q_EMIT downloadProgress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onDownloadFinished(reply); });
}

void Updater::onDownloadFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    m_downloadReply = nullptr;
    // Data still buffered when the reply ends is counted too, so the final total meets the same
    // cap.
    const QByteArray rest = reply->readAll();
    m_downloaded += rest.size();
    // Size is tested first because the abort from the cap reports as a cancelled operation.
    if (m_downloadTooLarge || m_downloaded > m_options.maxDownloadBytes) {
        m_downloadFile.reset();
        failInstall(UpdateError::downloadTooLarge(m_options.maxDownloadBytes));
        return;
    }
    m_downloadFile->write(rest);
    m_downloadFile->flush();
    // A failed write is remembered by the file even if later ones succeed.
    const bool written = m_downloadFile->error() == QFileDevice::NoError;
    const QString fileError = m_downloadFile->errorString();
    // Closing the archive here lets the worker thread read it complete.
    m_downloadFile.reset();

    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (code.isValid() && code.toInt() != 200) {
        failInstall(UpdateError::badDownload(u"HTTP "_s + QString::number(code.toInt())));
        return;
    }
    if (!written) {
        failInstall(UpdateError::system(fileError));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        failInstall(UpdateError::system(reply->error() == QNetworkReply::OperationCanceledError
                                            ? u"The request timed out."_s
                                            : reply->errorString()));
        return;
    }
    setStatus(u"Verifying\u2026"_s);
    verifyInBackground(*m_available);
}

void Updater::verifyInBackground(const UpdateManifest &manifest)
{
    // Hashing, unpacking and sealing read every byte of the release: off the main thread.
    struct Outcome
    {
        std::optional<UpdateError> error;
        QString bundle;
    };
    // Shared so the worker can write it and the finished handler, on this object's thread, can
    // read it after the thread ends.
    auto outcome = std::make_shared<Outcome>();
    const QString archive = m_workDir + u"/update.zip"_s;
    m_verifier = QThread::create([outcome, archive, manifest, keys = m_options.sealKeys,
                                  limits = m_options.unpackLimits] {
        // Each step runs only if the earlier ones passed: checksum, unpack, seal, then version.
        outcome->error = UpdateSteps::verifyChecksum(archive, manifest.sha256);
        if (!outcome->error)
            outcome->error = UpdateSteps::unpack(archive, &outcome->bundle, limits);
        if (!outcome->error)
            outcome->error = UpdateSteps::verifySignature(outcome->bundle, keys);
        if (!outcome->error)
            outcome->error = UpdateSteps::verifyVersion(outcome->bundle, manifest.version);
    });
    // Parenting ties the thread to the updater; the destructor waits for it before that deletion.
    m_verifier->setParent(this);
    connect(m_verifier, &QThread::finished, this, [this, outcome] {
        m_verifier->deleteLater();
        m_verifier = nullptr;
        if (outcome->error) {
            failInstall(*outcome->error);
            return;
        }
        setStatus(u"Installing\u2026"_s);
        // A failure here still goes through failInstall(), which removes the working folder with
        // the unpacked bundle.
        if (const auto failed = swapAndRelaunch(outcome->bundle)) {
            failInstall(*failed);
            return;
        }
        // The script owns the working directory now.
        m_workDir.clear();
        setBusy(false);
        // Busy is cleared before quitting, so listeners see the install end.
        m_options.quit();
    });
    m_verifier->start();
}

std::optional<UpdateError> Updater::swapAndRelaunch(const QString &newBundle)
{
    const QString installed = *m_bundlePath;
    const QString parent = QFileInfo(installed).absolutePath();
    // Effective ids: what the process, and so the script it starts, may actually do.
    if (::faccessat(AT_FDCWD, QFile::encodeName(parent).constData(), W_OK, AT_EACCESS) != 0)
        return UpdateError::notWritable(installed);

    // The script lands beside the new bundle, inside the unpacked folder that the script later
    // removes with the working folder.
    const QString scriptPath = QFileInfo(newBundle).absolutePath() + u"/install.sh"_s;
    QString why;
    if (!FileIO::writeAtomically(scriptPath, UpdateSteps::swapScript(m_options.processId).toUtf8(), &why))
        return UpdateError::system(why);

    QProcess process;
    process.setProgram(m_options.shell);
    // The arguments match the script's $1, $2 and $3: new bundle, installed bundle and working
    // folder.
    process.setArguments({scriptPath, newBundle, installed, m_workDir});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Started detached so it outlives the quit; it waits for processId to end before swapping.
    if (!process.startDetached())
        return UpdateError::system(u"Could not start %1: %2"_s.arg(m_options.shell, process.errorString()));
    return std::nullopt;
}

void Updater::failInstall(const UpdateError &error)
{
    // Removal comes first, so the folder is gone before listeners react to the failure.
    removeWorkDir();
    const QString description = error.description();
    setStatus(std::nullopt);
    setErrorMessage(description);
    Q_EMIT installFailed(description);
    setBusy(false);
}

void Updater::removeWorkDir()
{
    if (!m_workDir.isEmpty())
        QDir(m_workDir).removeRecursively();
    // Clearing the path makes a second call do nothing, which the destructor relies on after the
    // script took the folder over.
    m_workDir.clear();
}
