// PAC wiring of the tunnel manager: the served PAC follows the hosts and the exception list.
#include "manager/TunnelManager.h"

#include "pac/PacCache.h"
#include "pac/PacGenerator.h"
#include "pac/PacKeeper.h"
#include "pac/PacImporter.h"
#include "pac/PacServer.h"
#include "pac/ProxyExceptions.h"

#include <QSet>

using namespace Qt::StringLiterals;

// Loads the host list, with the PAC server answering as early as it can: a browser asking
// during start-up must never receive the fallback PAC, which sends everything DIRECT, past the
// tunnels. So the server listens once it has the real PAC: the one kept from an earlier start
// with the same host list, exceptions and build, at once; else the one generated from the list.
void TunnelManager::startPacServer(const std::optional<QByteArray> &hostsBytes)
{
    m_pacServer = new PacServer(m_options.pacPort, this);
    const auto listen = [this] {
        if (m_options.startPacServer && !m_pacServer->start()) {
            // Another instance (or another program) holding the port is the usual cause; the
            // tunnels work regardless, only the PAC URL does not answer.
            qWarning("PAC server not available on port %u: %s", unsigned(m_options.pacPort),
                     qPrintable(m_pacServer->errorString()));
        }
    };
    std::optional<QString> kept;
    if (hostsBytes && !m_options.pacCacheFile.isEmpty())
        kept = PacCache::read(m_options.pacCacheFile, *hostsBytes, m_proxyExceptions);
    if (kept) {
        m_pacServer->setContent(*kept);
        listen();
    }
    m_hostsBytes = hostsBytes;
    loadHostsFile(hostsBytes);
    m_hostsAsWritten = m_hosts;
    // Generated even when a kept PAC answers: the same text leaves the server as it is.
    regeneratePac(m_hosts, m_proxyExceptions);
    if (!kept)
        listen();
    if (m_options.pacCacheFile.isEmpty())
        return;
    m_pacKeeper = std::make_unique<PacKeeper>(m_options.pacCacheFile);
    // The next start answers with this one; every save of the list, and every change of the
    // exceptions, keeps the PAC anew.
    if (m_pacServer->content() != kept)
        keepPac();
}

void TunnelManager::keepPac()
{
    // A hand-edited PAC is not what the next start would generate from the list, nor is one
    // generated from edits not yet saved.
    if (m_pacKeeper && m_hostsBytes && !m_pacServer->isCustom() && m_hosts == m_hostsAsWritten)
        m_pacKeeper->keep(*m_hostsBytes, m_proxyExceptions, m_pacServer->content());
}

void TunnelManager::regeneratePac(const QList<SSHHost> &hosts, const QString &exceptions)
{
    // Reading the flag and writing the content are two steps; both happen on the main thread,
    // which is also the only writer of the flag, so no edit can slip in between.
    if (!m_pacServer || m_pacServer->isCustom())
        return;
    m_pacServer->setContent(PacGenerator::generate(hosts, ProxyExceptions::parseExceptions(exceptions)));
}

void TunnelManager::addProxyException(const QString &pattern)
{
    const QString normalized = ProxyExceptions::normalizeExceptionPattern(pattern);
    if (normalized.isEmpty())
        return;
    QStringList list = ProxyExceptions::parseExceptions(m_proxyExceptions);
    if (list.contains(normalized))
        return;
    list.append(normalized);
    setProxyExceptions(list.join(u'\n'));
}

int TunnelManager::importPacPatterns(const QString &filePath)
{
    const QList<PacImporter::Entry> entries = PacImporter::parseFile(filePath);
    if (entries.isEmpty())
        return 0;

    // The merge works on a copy and publishes the result once: a file with thousands of
    // patterns must not regenerate the PAC and notify every window once per pattern.
    struct RulePatterns
    {
        QStringList list;
        QSet<QString> set;
        bool grown = false;
    };
    QList<SSHHost> hosts = m_hosts;
    QHash<std::pair<qsizetype, qsizetype>, RulePatterns> rules;
    int added = 0;
    for (const PacImporter::Entry &entry : entries) {
        for (qsizetype h = 0; h < hosts.size(); ++h) {
            const QList<ForwardingRule> &forwardingRules = hosts.at(h).forwardingRules;
            for (qsizetype r = 0; r < forwardingRules.size(); ++r) {
                const ForwardingRule &rule = forwardingRules.at(r);
                if (rule.type != ForwardingType::Dynamic || rule.bindPort != entry.port)
                    continue;
                auto state = rules.find({h, r});
                if (state == rules.end()) {
                    const QStringList patterns = rule.pacPatternList();
                    state = rules.insert({h, r}, {patterns, QSet<QString>(patterns.begin(), patterns.end()), false});
                }
                if (state->set.contains(entry.pattern))
                    continue;
                state->set.insert(entry.pattern);
                state->list.append(entry.pattern);
                state->grown = true;
                ++added;
            }
        }
    }
    // A rule that took patterns is rewritten one pattern per line; the others stay as they were.
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        if (it->grown)
            hosts[it.key().first].forwardingRules[it.key().second].pacPatterns = it->list.join(u'\n');
    }
    if (added == 0)
        return 0;
    setHosts(hosts);
    save();
    return added;
}

QStringList TunnelManager::parseExceptions(const QString &text)
{
    return ProxyExceptions::parseExceptions(text);
}

QString TunnelManager::normalizeExceptionPattern(const QString &input)
{
    return ProxyExceptions::normalizeExceptionPattern(input);
}

QString TunnelManager::normalizeExceptions(const QString &text)
{
    return ProxyExceptions::normalizeExceptions(text);
}

QStringList TunnelManager::directPatterns(const QString &pacText)
{
    return ProxyExceptions::directPatterns(pacText);
}
