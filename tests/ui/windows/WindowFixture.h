/*
 * Builds the state the window tests share: a temporary home, an INI settings file inside it, and a
 * TunnelManager and Updater that both use that one QSettings object. Hosts are written as JSON
 * into the home, and the exceptions string is put into settings, before the manager is created, so
 * the manager starts with them. The free helpers build loopback hosts with dynamic forwarding
 * rules and type text into widgets key by key.
 */
#pragma once

#include "manager/TunnelManager.h"
#include "model/HostJson.h"
#include "support/TestHome.h"
#include "update/Updater.h"

#include <QSettings>
#include <QTest>

#include <memory>

/// A manager and an updater on a fresh temporary home, as the windows get them from the shell.
struct WindowFixture
{
    // The member initialisers run in declaration order, so home exists before settingsFile() is
    // called on it.
    explicit WindowFixture(const QList<SSHHost> &hosts = {}, const QString &exceptions = {})
        : settings(home.settingsFile(), QSettings::IniFormat)
    {
        // An empty list writes no hosts file at all.
        if (!hosts.isEmpty())
            home.write(QStringLiteral(".local/share/Ferrobay/hosts.json"), HostJson::encodeList(hosts));
        if (!exceptions.isEmpty())
            settings.setValue(QStringLiteral("proxyExceptions"), exceptions);
        // The manager is created only after the hosts file and the exceptions setting are in
        // place.
        manager = std::make_unique<TunnelManager>(home.managerOptions(&settings));
        UpdaterOptions options;
        options.settings = &settings;
        // The updater's temporary directory is the test home, so anything it downloads stays
        // inside that directory.
        options.tempDir = home.path();
        updater = std::make_unique<Updater>(options);
    }

    // Declaration order also sets destruction order: updater and manager go first, then the
    // settings they point to, then the home directory.
    TestHome home;
    QSettings settings;
    std::unique_ptr<TunnelManager> manager;
    std::unique_ptr<Updater> updater;
};

// A dynamic (SOCKS) rule on the given port; patterns empty gives a rule with no PAC patterns.
inline ForwardingRule socksRule(qint64 port, const QString &patterns = {})
{
    ForwardingRule rule;
    rule.type = ForwardingType::Dynamic;
    rule.bindPort = port;
    rule.pacPatterns = patterns;
    return rule;
}

inline SSHHost testHost(const QString &name, const QList<ForwardingRule> &rules)
{
    SSHHost host;
    host.name = name;
    host.hostname = QStringLiteral("127.0.0.1");
    host.connectOnStartup = false;
    host.forwardingRules = rules;
    return host;
}

/// Types text into a widget key by key; line feeds become Return.
inline void typeText(QWidget *widget, const QString &text)
{
    // Example: "a\n\nb" splits into "a", "" and "b", which types a, Return, Return, b; a trailing
    // line feed ends in one empty piece, so only a Return is sent for it.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(widget, Qt::Key_Return);
        if (!lines.at(i).isEmpty())
            QTest::keyClicks(widget, lines.at(i));
    }
}
