// Renders the settings, PAC editor, exceptions, quick-add and About windows offscreen to PNG
// files, with a small sample configuration, so their look can be checked without a display.
// Usage: screenshots-windows <output folder>
#include "manager/TunnelManager.h"
#include "model/HostJson.h"
#include "platform/Settings.h"
#include "ui/windows/AboutView.h"
#include "ui/windows/ExceptionsEditorView.h"
#include "ui/windows/PacEditorView.h"
#include "ui/windows/QuickExceptionView.h"
#include "ui/windows/SettingsView.h"
#include "update/Updater.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Builds two hosts: Office with a SOCKS rule carrying three newline-separated PAC patterns plus a
// rule to db.internal:5432 whose type is left at its default, and Lab with only the SOCKS rule.
QList<SSHHost> sampleHosts()
{
    SSHHost office;
    office.name = u"Office"_s;
    office.hostname = u"bastion.example.com"_s;
    office.username = u"ops"_s;
    office.connectOnStartup = false;
    ForwardingRule socks;
    socks.type = ForwardingType::Dynamic;
    socks.bindPort = 1080;
    socks.pacPatterns = u"*.corp.example.com\n10.0.*\nintranet"_s;
    ForwardingRule db;
    db.bindPort = 15432;
    db.targetAddress = u"db.internal"_s;
    db.targetPort = 5432;
    office.forwardingRules = {socks, db};
    SSHHost lab = office;
    // Lab starts as a copy of Office, so it needs its own id to be a distinct host.
    lab.id = QUuid::createUuid();
    lab.name = u"Lab"_s;
    lab.forwardingRules = {socks};
    // Lab's SOCKS rule binds 1081 while Office's binds 1080.
    lab.forwardingRules[0].bindPort = 1081;
    lab.forwardingRules[0].pacPatterns = u"*.lab.example.net"_s;
    return {office, lab};
}

void save(QWidget &window, const QString &folder, const QString &name)
{
    // One processEvents pass after show lets the window lay out and paint before it is grabbed.
    // Written paths go to stdout and failures to stderr; nothing is returned, so main exits 0
    // either way.
    window.show();
    QCoreApplication::processEvents();
    const QString path = folder + u'/' + name + u".png"_s;
    if (!window.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    // Unlike the main-window tool, this always forces the offscreen platform, even over a caller's
    // choice.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"screenshots"_s;
    QDir().mkpath(folder);

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + u"/state"_s).toUtf8());
    // The manager options set no hosts file, so the sample hosts are placed under the redirected
    // data directory.
    QDir().mkpath(home.path() + u"/data/Ferrobay"_s);
    QFile hosts(home.path() + u"/data/Ferrobay/hosts.json"_s);
    // If the file cannot be opened, nothing is written and the windows show no hosts.
    if (hosts.open(QIODevice::WriteOnly))
        hosts.write(HostJson::encodeList(sampleHosts()));
    hosts.close();

    auto settings = Settings::open();
    settings->setValue(Settings::proxyExceptions, u"localhost\n*.local\n192.168.*"_s);
    TunnelManagerOptions options;
    options.settings = settings.get();
    options.startPacServer = false;
    TunnelManager manager(options);
    UpdaterOptions updaterOptions;
    updaterOptions.settings = settings.get();
    Updater updater(updaterOptions);

    // Each pane gets a fresh view, destroyed at the end of its iteration, and is saved as
    // settings-<raw pane value>.
    for (SettingsPane pane : SettingsPanes::all()) {
        SettingsView view(manager, updater, {});
        view.setPane(pane);
        save(view, folder, u"settings-"_s + SettingsPanes::rawValue(pane));
    }
    {
        SettingsView view(manager, updater, {});
        // A search query shows the filtered settings view.
        view.setQuery(u"jump"_s);
        save(view, folder, u"settings-search"_s);
    }
    {
        PacEditorView view(manager);
        save(view, folder, u"pac-editor"_s);
    }
    {
        ExceptionsEditorView view(manager);
        // Text is put in the quick-add field so the picture shows a pending entry.
        view.findChild<QLineEdit *>(u"quickAdd"_s)->setText(u"*.internal.example.com"_s);
        save(view, folder, u"exceptions-editor"_s);
    }
    {
        QuickExceptionView view(manager, {});
        save(view, folder, u"quick-exception"_s);
    }
    {
        AboutView view;
        save(view, folder, u"about"_s);
    }
    return 0;
}
