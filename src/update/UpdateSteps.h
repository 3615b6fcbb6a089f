#pragma once

#include "update/BundleSeal.h"
#include "update/UpdateError.h"

#include <QString>
#include <QStringList>

#include <optional>

/// The checks an update passes between download and swap, and the swap script. None of them
/// touches the updater's state, so they can run off the main thread.
namespace UpdateSteps {

/// The developer team whose seal a release must carry.
inline constexpr QLatin1StringView teamIdentifier{"Q7RZ4KX2PM"};

/// The pinned seal keys of released builds.
BundleSeal::KeyTable releaseKeys();

/// Compares the archive's SHA-256 with `expected` (any case); accepts anything when `expected`
/// is empty. Reads the file in pieces, never whole.
std::optional<UpdateError> verifyChecksum(const QString &archivePath, const QString &expected);

/// How much an update archive may expand to.
struct UnpackLimits
{
    qint64 maxBytes = 2LL * 1024 * 1024 * 1024; // the regular files' data together
    qint64 maxEntries = 100'000;                // files, folders and links
};

/// Expands the zip archive into "unpacked" beside it and finds the bundle: the first top-level
/// folder, by name, whose extension is "app". Entries that would land outside "unpacked"
/// (absolute paths, "..", symlinks leading out, hard links, devices) refuse the whole archive,
/// and so does an archive beyond the limits, as soon as it passes them.
std::optional<UpdateError> unpack(const QString &archivePath, QString *bundlePath, const UnpackLimits &limits = {});

/// Whether the bundle carries the release team's seal under the given key table.
std::optional<UpdateError> verifySignature(const QString &bundlePath, const BundleSeal::KeyTable &keys);

/// Whether the bundle's short version string is exactly `expected`.
std::optional<UpdateError> verifyVersion(const QString &bundlePath, const QString &expected);

/// The script that waits for `pid` to end, swaps bundle $1 into place at $2 (rolling back on
/// failure), removes the working directory $3 and starts the new version.
QString swapScript(qint64 pid);

struct RunResult
{
    int status = -1;
    QString output; // standard output and error together
    bool operator==(const RunResult &) const = default;
};

/// Runs a program to its end. Blocks: never call it on the main thread.
RunResult run(const QString &program, const QStringList &arguments);

} // namespace UpdateSteps
