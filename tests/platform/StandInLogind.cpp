#include "StandInLogind.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

const QString logindName = u"stand-in logind"_s;
const QString impostorName = u"stand-in impostor"_s;

} // namespace

StandInLogind::~StandInLogind()
{
    QDBusConnection::disconnectFromBus(logindName);
    QDBusConnection::disconnectFromBus(impostorName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

bool StandInLogind::start()
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty()) {
        m_error = u"dbus-daemon is not installed"_s;
        return false;
    }
    // The session configuration: a bus anyone of this user may join, listening in /tmp.
    m_daemon.start(daemon, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address"_s});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = u"dbus-daemon did not start"_s;
        return false;
    }
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(10000)) {
            m_error = u"dbus-daemon printed no address: "_s + QString::fromLocal8Bit(m_daemon.readAllStandardError());
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());

    QDBusConnection logind = QDBusConnection::connectToBus(m_address, logindName);
    if (!logind.isConnected() || !logind.registerService(u"org.freedesktop.login1"_s)) {
        m_error = u"the stand-in logind could not join the bus: "_s + logind.lastError().message();
        return false;
    }
    return true;
}

void StandInLogind::prepareForSleep(bool sleeping)
{
    QDBusConnection logind(logindName);
    emitPrepareForSleep(logind, sleeping);
}

void StandInLogind::impostorPrepareForSleep(bool sleeping)
{
    QDBusConnection impostor = QDBusConnection::connectToBus(m_address, impostorName);
    emitPrepareForSleep(impostor, sleeping);
    // A round trip: the bus has routed the signal before this returns.
    impostor.interface()->isServiceRegistered(u"org.freedesktop.login1"_s);
}

void StandInLogind::emitPrepareForSleep(QDBusConnection &connection, bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/login1"_s,
                                                     u"org.freedesktop.login1.Manager"_s,
                                                     u"PrepareForSleep"_s);
    signal << sleeping;
    connection.send(signal);
}
