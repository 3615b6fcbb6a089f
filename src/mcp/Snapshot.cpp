/*
 * Builds what one tool call looks at. loadConfiguration reads the hosts file and lets the sync
 * folder's list replace it when that decodes, then adds the proxy exceptions from the settings;
 * load adds a fresh port probe. Every verdict reports an unknown state when the probe failed. A
 * port counts as up only when a listener's command is exactly "ssh". status and hasPortUp judge a
 * host by the ports localPorts returns.
 */
#include "mcp/Snapshot.h"

#include "mcp/PortProbe.h"
#include "pac/PacServer.h"
#include "pac/ProxyExceptions.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "sync/Backup.h"
#include "sync/FolderSync.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Compared exactly: a listener under any other name, even an ssh wrapper, makes the port BLOCKED.
const QString tunnelCommand = u"ssh"_s;

// The application's own process: lsof shows the executable's name, which is lower-case on
// Linux and capitalised inside a macOS bundle.
bool isApplication(const Listener &listener)
{
    return listener.command == "Ferrobay"_L1 || listener.command == "ferrobay"_L1;
}

// With the sync file's guards: a pipe at this path would hang every tool call, and a link to
// /dev/zero would read without end.
std::optional<QList<SSHHost>> readHosts(const QString &path)
{
    return Backup::read(path);
}

} // namespace

Snapshot Snapshot::load()
{
    Snapshot snapshot = loadConfiguration();
    snapshot.listeners = PortProbe::tcpListeners();
    return snapshot;
}

Snapshot Snapshot::loadConfiguration()
{
    Snapshot snapshot;
    const auto settings = Settings::open();

    // A missing or undecodable hosts file gives an empty list, not a failed load.
    snapshot.hosts = readHosts(Paths::hostsFile()).value_or(QList<SSHHost>());

    // The shared folder's list is what every machine converges on, so it wins when it decodes.
    if (auto synced = FolderSync(settings.get()).readHosts())
        snapshot.hosts = std::move(*synced);

    snapshot.exceptions =
        ProxyExceptions::parseExceptions(settings->value(Settings::proxyExceptions).toString());
    return snapshot;
}

QList<qint64> Snapshot::localPorts(const SSHHost &host) const
{
    QList<qint64> ports;
    for (const ForwardingRule &rule : host.forwardingRules) {
        // Remote rules open their port on the far side; rules that yield no ssh arguments are
        // skipped too.
        if (rule.type != ForwardingType::Remote && !rule.sshArguments().isEmpty())
            ports.append(rule.bindPort);
    }
    return ports;
}

bool Snapshot::isSshListening(qint64 port) const
{
    if (!listeners)
        return false;
    const QList<Listener> found = listeners->value(port);
    return std::any_of(found.begin(), found.end(),
                       [](const Listener &listener) { return listener.command == tunnelCommand; });
}

QString Snapshot::state(qint64 port) const
{
    if (!listeners)
        return u"state unknown"_s;
    const QList<Listener> found = listeners->value(port);
    if (found.isEmpty())
        return u"DOWN (nothing listening)"_s;

    // Any ssh will do; the lowest pid keeps the answer stable between calls.
    std::optional<qint32> sshPid;
    for (const Listener &listener : found) {
        if (listener.command == tunnelCommand)
            sshPid = std::min(listener.pid, sshPid.value_or(listener.pid));
    }
    if (sshPid)
        return u"up (ssh pid "_s + QString::number(*sshPid) + u')';
    QStringList holders;
    for (const Listener &listener : found)
        holders.append(listener.command + u" pid "_s + QString::number(listener.pid));
    // Sorted so the text does not depend on the probe's order.
    holders.sort();
    return u"BLOCKED (port held by "_s + holders.join(u", "_s) + u", not a tunnel)"_s;
}

QString Snapshot::status(const SSHHost &host) const
{
    return status(localPorts(host));
}

QString Snapshot::status(const QList<qint64> &ports) const
{
    if (ports.isEmpty())
        return u"no local ports"_s;
    if (!listeners)
        return u"state unknown"_s;
    // Three ports with two held by ssh give PARTLY UP.
    const auto up = std::count_if(ports.begin(), ports.end(),
                                  [this](qint64 port) { return isSshListening(port); });
    if (up == ports.size())
        return u"UP"_s;
    return up == 0 ? u"DOWN"_s : u"PARTLY UP"_s;
}

bool Snapshot::hasPortUp(const SSHHost &host) const
{
    return hasPortUp(localPorts(host));
}

bool Snapshot::hasPortUp(const QList<qint64> &ports) const
{
    // False for no ports, and also when the probe failed, since isSshListening is then false.
    return std::any_of(ports.begin(), ports.end(),
                       [this](qint64 port) { return isSshListening(port); });
}

std::optional<QString> Snapshot::appNote() const
{
    if (!listeners)
        return u"Note: lsof failed, so which ports are up is unknown."_s;
    // The application counts as running only when a process under its executable name listens on
    // the PAC server's default port.
    const QList<Listener> pacServer = listeners->value(PacServer::defaultPort);
    if (std::none_of(pacServer.begin(), pacServer.end(), isApplication))
        return u"Note: the Ferrobay app doesn't appear to be running — no tunnel comes up until the user opens it."_s;
    return std::nullopt;
}
