#pragma once

#include "platform/Paths.h"

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

/// One Ferrobay per user. The first start takes a lock in the runtime folder and, once its
/// application object exists, listens beside it; a later start finds the lock taken and may ask
/// the running one to show its main window. The kernel drops the lock when its holder ends, in
/// whatever way, so a crash never leaves a stale one behind.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    /// Works in `directory` (the per-user runtime folder); takes nothing yet.
    explicit SingleInstance(const QString &directory = Paths::runtimeDir(), QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Takes the lock; false when another process holds it. Needs no application object.
    /// Also true when no lock can be made at all (an unusable folder): a second instance is
    /// better than none.
    bool acquire();
    /// This process holds the lock.
    bool isHeld() const { return m_lockFd >= 0; }
    /// With the lock held and an application object in place: answers later starts, which
    /// then announce themselves through showMainWindowRequested(). False when the socket could
    /// not be made.
    bool listen();
    bool isListening() const;

    /// From a later start: asks the running instance to show its main window, waiting up to
    /// `timeout` for it to confirm (it may still be starting). True when it confirmed. Blocks;
    /// needs no application object.
    bool requestShowMainWindow(std::chrono::milliseconds timeout = std::chrono::seconds(3)) const;

    QString lockFilePath() const { return m_lockFilePath; }
    QString socketPath() const { return m_socketPath; }

Q_SIGNALS:
    /// A later start asked for the main window (the desktop shows and raises it).
    void showMainWindowRequested();

private:
    QString m_lockFilePath;
    QString m_socketPath;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};
