#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

/// A private D-Bus daemon that plays the system bus (DBUS_SYSTEM_BUS_ADDRESS points at it from
/// start() on), with a stand-in logind owning org.freedesktop.login1 on it. Start it before
/// anything in the process touches the system bus: Qt connects to it only once.
class StandInLogind
{
public:
    StandInLogind() = default;
    ~StandInLogind();

    /// False with a reason in error() when no bus daemon can run here.
    bool start();
    QString error() const { return m_error; }

    /// logind's signal: true before a sleep, false after waking.
    void prepareForSleep(bool sleeping);
    /// The same signal from a process on the bus that is not logind.
    void impostorPrepareForSleep(bool sleeping);

private:
    static void emitPrepareForSleep(QDBusConnection &connection, bool sleeping);

    QProcess m_daemon;
    QString m_error;
    QString m_address;
};
