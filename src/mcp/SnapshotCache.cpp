/*
 * Keeps the configuration snapshot between tool calls, keyed by stat stamps of the settings file,
 * the hosts file and the sync file, in that order. configuration() takes fresh stamps and reloads
 * when any differs from the stored ones or any stored stamp was recent. routes and hostLines are
 * computed lazily from the cached hosts and marked stale on every reload, so they follow the
 * latest configuration() call.
 */
#include "mcp/SnapshotCache.h"

#include "platform/Paths.h"
#include "platform/Settings.h"
#include "sync/FolderSync.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace {

qint64 nanoseconds(const timespec &time)
{
    // 2 s and 500 ns give 2000000500.
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

SnapshotCache::Stamp SnapshotCache::Stamp::of(const QString &path, std::chrono::milliseconds settle)
{
    Stamp stamp;
    stamp.path = path;
    struct stat status{};
    // A missing file or empty path keeps exists false and zero fields, so a file that stays
    // missing compares equal and causes no reload.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = nanoseconds(status.st_mtim);
    stamp.changed = nanoseconds(status.st_ctim);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // With settle 100 ms, a file whose later of mtime and ctime is 40 ms old is recent and will be
    // read again next call.
    stamp.recent = nanoseconds(now) - std::max(stamp.modified, stamp.changed)
        < std::chrono::nanoseconds(settle).count();
    return stamp;
}

QList<SnapshotCache::Stamp> SnapshotCache::currentStamps() const
{
    // The sync file's place comes from the settings; while they are unchanged, the cached
    // place is the one they name.
    const Stamp settings = Stamp::of(Paths::settingsFile(), m_settle);
    QString syncFile;
    // The sync file is the last stamp. Its cached path is reused only while the settings stamp is
    // unchanged and settled; otherwise the settings are opened to find it.
    if (m_valid && !m_stamps.isEmpty() && m_stamps.first() == settings && !m_stamps.first().recent) {
        syncFile = m_stamps.last().path;
    } else {
        const auto store = Settings::open();
        syncFile = FolderSync(store.get()).syncFilePath();
    }
    return {settings, Stamp::of(Paths::hostsFile(), m_settle), Stamp::of(syncFile, m_settle)};
}

const Snapshot &SnapshotCache::configuration()
{
    QList<Stamp> stamps = currentStamps();
    // Any recent stamp forces a reload even when all stamps match.
    const bool unchanged = m_valid && stamps == m_stamps
        && std::none_of(m_stamps.begin(), m_stamps.end(), [](const Stamp &stamp) { return stamp.recent; });
    if (!unchanged) {
        // Stamped before reading: a change while reading shows at the next call.
        m_snapshot = Snapshot::loadConfiguration();
        m_stamps = std::move(stamps);
        m_valid = true;
        m_routesValid = false;
        m_hostLinesValid = false;
        ++m_loads;
    }
    return m_snapshot;
}

const QList<PacGenerator::Route> &SnapshotCache::routes()
{
    if (!m_routesValid) {
        // Uses m_snapshot, so before any configuration() call this sees an empty host list.
        m_routes = PacGenerator::routes(m_snapshot.hosts);
        m_routesValid = true;
    }
    return m_routes;
}

const QList<HostLines> &SnapshotCache::hostLines()
{
    if (!m_hostLinesValid) {
        m_hostLines = HostLines::of(m_snapshot.hosts, m_snapshot);
        m_hostLinesValid = true;
    }
    return m_hostLines;
}
