#pragma once

#include "mcp/HostLines.h"
#include "mcp/Snapshot.h"
#include "pac/PacGenerator.h"

#include <QList>
#include <QString>

#include <sys/types.h>

#include <chrono>

/// The configuration part of the tool server's snapshot, kept between calls: the settings,
/// hosts.json and the sync folder's list are read and decoded again only when one of these
/// files changed (another device, inode, size or time), and so is everything derived from the
/// hosts alone, such as the PAC routes.
class SnapshotCache
{
public:
    /// File times come from a coarse clock (a few milliseconds per tick), so two writes of the
    /// same size in one tick look alike: a file changed less than `settle` ago is read again at
    /// every call. Tests pass zero.
    explicit SnapshotCache(std::chrono::milliseconds settle = std::chrono::milliseconds(100)) : m_settle(settle) {}

    /// A snapshot as Snapshot::loadConfiguration() reads it, with `listeners` left empty.
    const Snapshot &configuration();
    /// PacGenerator::routes() of the hosts the last configuration() returned.
    const QList<PacGenerator::Route> &routes();
    /// HostLines::of() the same hosts.
    const QList<HostLines> &hostLines();

    /// How often the files were read and decoded; for tests.
    int loadCount() const { return m_loads; }

private:
    struct Stamp
    {
        QString path;
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;
        bool recent = false; // changed so lately that a second change could share the times

        static Stamp of(const QString &path, std::chrono::milliseconds settle);
        bool operator==(const Stamp &other) const
        {
            return path == other.path && exists == other.exists && device == other.device
                && inode == other.inode && size == other.size && modified == other.modified
                && changed == other.changed;
        }
    };
    QList<Stamp> currentStamps() const;

    std::chrono::milliseconds m_settle;
    bool m_valid = false;
    QList<Stamp> m_stamps;
    Snapshot m_snapshot;
    QList<PacGenerator::Route> m_routes;
    bool m_routesValid = false;
    QList<HostLines> m_hostLines;
    bool m_hostLinesValid = false;
    int m_loads = 0;
};
