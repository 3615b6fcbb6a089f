#pragma once

#include <QNetworkInformation>
#include <QObject>

/// Reports when this computer regains network connectivity, from Qt's network information
/// (NetworkManager, else GLib's network monitor here). Without a backend it stays silent.
class NetworkWatcher : public QObject
{
    Q_OBJECT

public:
    using Reachability = QNetworkInformation::Reachability;

    /// Follows `source`'s reachability; nullptr follows nothing (onReachabilityChanged() still
    /// works, for tests).
    explicit NetworkWatcher(QNetworkInformation *source, QObject *parent = nullptr);

    /// Loads this platform's network information backend once: NetworkManager when it runs,
    /// else any backend that reports reachability. nullptr when there is none.
    static QNetworkInformation *systemSource();

    /// Takes a new reachability; going online after having been offline (or only on a local
    /// network or site) emits networkRegained(). The first report after start never does.
    void onReachabilityChanged(Reachability reachability);

Q_SIGNALS:
    void networkRegained();

private:
    Reachability m_last = Reachability::Unknown;
};
