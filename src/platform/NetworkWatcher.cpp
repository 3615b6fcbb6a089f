/*
 * Turns a QNetworkInformation's reachability reports into one networkRegained() signal, raised on
 * a return to Online from a known offline or limited state.
 */
#include "platform/NetworkWatcher.h"

NetworkWatcher::NetworkWatcher(QNetworkInformation *source, QObject *parent) : QObject(parent)
{
    if (!source)
        return;
    // Seeding from the current state makes the first change compare against it rather than
    // Unknown.
    m_last = source->reachability();
    connect(source, &QNetworkInformation::reachabilityChanged, this, &NetworkWatcher::onReachabilityChanged);
}

QNetworkInformation *NetworkWatcher::systemSource()
{
    // A function-local static, so backend loading runs once even with several watchers.
    static QNetworkInformation *const source = []() -> QNetworkInformation * {
        if (QNetworkInformation::loadDefaultBackend()
            || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            return QNetworkInformation::instance();
        return nullptr;
    }();
    return source;
}

void NetworkWatcher::onReachabilityChanged(Reachability reachability)
{
    const Reachability before = m_last;
    m_last = reachability;
    // Unknown is where a backend starts: its first real report is not a change of network.
    if (reachability == Reachability::Online && before != Reachability::Online
        && before != Reachability::Unknown)
        Q_EMIT networkRegained();
}
