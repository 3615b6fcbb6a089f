#pragma once

#include "manager/TunnelManager.h"

#include <QByteArray>
#include <QString>
#include <QList>
#include <QTemporaryDir>

#include <optional>
#include <utility>

/// A fresh temporary home: HOME and the XDG folders (XDG_RUNTIME_DIR too) point into it for the
/// life of the object, so no test reads or writes the real user's files.
class TestHome
{
public:
    TestHome();
    ~TestHome();

    QString path() const { return m_dir.path(); }
    QString dataDir() const;       // XDG_DATA_HOME/Ferrobay
    QString settingsFile() const;  // XDG_CONFIG_HOME/Ferrobay/com.ferrobay.app.conf
    QString logDir() const;        // XDG_STATE_HOME/Ferrobay/logs
    QString runtimeDir() const;    // XDG_RUNTIME_DIR (0700)

    /// Manager options with every path in this home, the given settings store, no PAC server
    /// and a one-millisecond second; tests add what they need.
    TunnelManagerOptions managerOptions(QSettings *settings) const;

    /// Writes a file (creating folders) and returns its path.
    QString write(const QString &relativePath, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
    // The variables as they were before, restored (or unset again) on destruction.
    QList<std::pair<const char *, std::optional<QByteArray>>> m_oldEnvironment;
};

/// The bytes of a fixture file under tests/ (e.g. "mcp/data/tunnels.json"); fails the run when
/// it is missing.
QByteArray testData(const QString &relativePath);
