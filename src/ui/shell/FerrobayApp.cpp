/*
 * Owns the tunnel manager and the updater, and registers a factory for each window under a string
 * id, next to the tray icon and its menu. start() opens the main window, reports a host list that
 * could not be read, and picks between keeping the app alive through the tray and quitting on the
 * last closed window. The updater starts once, either on the tray's first showing or from start()
 * when there is no tray. File-menu actions route new-tunnel, import and export through here, and
 * each import is published as an ImportResult with a new id.
 */
#include "ui/shell/FerrobayApp.h"

#include "sync/Backup.h"
#include "ui/shell/FilePanels.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/MenuBarContent.h"
#include "ui/shell/MenuBarIcon.h"
#include "ui/shell/WindowRegistry.h"
#include "ui/windows/AboutView.h"
#include "ui/windows/ExceptionsEditorView.h"
#include "ui/windows/PacEditorView.h"
#include "ui/windows/QuickExceptionView.h"
#include "ui/windows/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>

using namespace Qt::StringLiterals;

FerrobayApp::FerrobayApp(Options options, QObject *parent)
    : QObject(parent),
      m_manager(std::make_unique<TunnelManager>(std::move(options.manager))),
      m_updater(std::make_unique<Updater>(std::move(options.updater)))
{
    // Each entry pairs an id with a factory lambda that captures this, so the windows it builds
    // share this object's manager and updater.
    m_windows = new WindowRegistry(this);
    // open wraps openWindow, so windows and the menu can open others by id without holding a
    // FerrobayApp.
    const OpenWindow open = [this](const QString &identifier) { openWindow(identifier); };
    m_windows->add(u"main"_s, [this] { return new MainWindow(*this); });
    m_windows->add(u"settings"_s, [this, open] { return new SettingsView(*m_manager, *m_updater, open); });
    m_windows->add(u"about"_s, [] { return new AboutView(); });
    m_windows->add(u"pac-editor"_s, [this] { return new PacEditorView(*m_manager); });
    m_windows->add(u"exceptions-editor"_s, [this] { return new ExceptionsEditorView(*m_manager); });
    m_windows->add(u"quick-exception"_s, [this, open] { return new QuickExceptionView(*m_manager, open); });

    m_menuContent = new MenuBarContent(*m_manager, *m_updater, open, this);
    m_menuIcon = new MenuBarIcon(*m_manager, m_menuContent->menu(), this);
    // The schedule is armed once, when the icon first appears.
    QObject::connect(m_menuIcon, &MenuBarIcon::firstShown, this, [this] {
        // std::exchange returns the old flag and sets it to true, so only the first of this path
        // and start()'s no-tray path calls m_updater->start().
        if (!std::exchange(m_updaterStarted, true))
            m_updater->start();
    });
    // Quitting stops every ssh process.
    if (auto *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_manager->terminateAllProcesses(); });
}

FerrobayApp::~FerrobayApp()
{
    // Windows first: they hold references to the manager and the updater.
    for (const QString &id : {u"main"_s, u"settings"_s, u"about"_s, u"pac-editor"_s, u"exceptions-editor"_s,
                              u"quick-exception"_s})
        delete m_windows->window(id);
    // The icon goes before the content, because the icon was built with the content's menu.
    delete m_menuIcon;
    delete m_menuContent;
}

void FerrobayApp::start()
{
    openWindow(u"main"_s);
    showCorruptHostsFileNotice();
    // show() reports whether a tray icon could be shown, and that result decides the quit
    // behaviour below.
    const bool tray = m_menuIcon->show();
    // The tray keeps the application reachable with no window open. Without one, closing the
    // last window quits (and quitting stops the tunnels); the update schedule then starts now.
    QApplication::setQuitOnLastWindowClosed(!tray);
    if (!tray && !std::exchange(m_updaterStarted, true))
        m_updater->start();
}

// A host list that could not be read was kept aside before anything could write over it;
// the user learns where, once, at start.
void FerrobayApp::showCorruptHostsFileNotice()
{
    // An empty path means the host list was read normally, so no alert appears.
    const QString kept = m_manager->corruptHostsFileBackup();
    if (kept.isEmpty())
        return;
    // The box is parented to the main window that start() opened just before; open() shows it
    // without blocking, and it deletes itself on close.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Host List Not Read"),
                                tr("Your host list could not be read. It was kept as \"%1\"; Ferrobay started "
                                   "with an empty list.")
                                    .arg(QDir::toNativeSeparators(kept)),
                                QMessageBox::Ok, m_windows->window(u"main"_s));
    box->setObjectName(u"corruptHostsAlert"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void FerrobayApp::openWindow(const QString &identifier)
{
    m_windows->open(identifier);
}

QList<QAction *> FerrobayApp::fileMenuActions(QWidget *window)
{
    // The actions are parented to the given window, so they are destroyed with it; each call
    // builds a new set.
    auto *newTunnel = new QAction(u"New Tunnel"_s, window);
    newTunnel->setObjectName(u"newTunnel"_s);
    newTunnel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QObject::connect(newTunnel, &QAction::triggered, this, &FerrobayApp::newTunnel);

    auto *importOwn = new QAction(u"Import from Ferrobay Backup\u2026"_s, window);
    importOwn->setObjectName(u"importFerrobay"_s);
    QObject::connect(importOwn, &QAction::triggered, this, [this, window] { importFerrobayFile(window); });

    auto *importCore = new QAction(u"Import from Core Tunnel\u2026"_s, window);
    importCore->setObjectName(u"importCoreTunnel"_s);
    importCore->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    QObject::connect(importCore, &QAction::triggered, this, [this, window] { importCoreTunnelFile(window); });

    auto *exportAll = new QAction(u"Export Tunnels\u2026"_s, window);
    exportAll->setObjectName(u"exportTunnels"_s);
    exportAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    QObject::connect(exportAll, &QAction::triggered, this, [this, window] { exportTunnels(window); });

    return {newTunnel, importOwn, importCore, exportAll};
}

void FerrobayApp::newTunnel()
{
    Q_EMIT addTunnelRequested();
}

void FerrobayApp::exportTunnels(QWidget *parent)
{
    const QByteArray bytes = Backup::encode(m_manager->hosts());
    const QString path = FilePanels::saveFile(parent, u"Export Ferrobay Hosts"_s, QString(Backup::suggestedFileName));
    // An empty path from the panel means it was cancelled, and nothing is written.
    if (!path.isEmpty())
        Backup::writeBytes(path, bytes); // a failed write is not reported
}

void FerrobayApp::importFerrobayFile(QWidget *parent)
{
    const QString path = FilePanels::openFile(parent, u"Select Ferrobay Backup"_s, u"Choose a ferrobay-backup.json file"_s);
    if (path.isEmpty())
        return;
    // An unreadable or undecodable file is ignored without an alert.
    if (const auto counts = m_manager->importFerrobayBackup(path))
        setImportResult(ImportResult{QUuid::createUuid(), counts->first, counts->second});
}

void FerrobayApp::importCoreTunnelFile(QWidget *parent)
{
    const QString path = FilePanels::openFile(parent, u"Select Core Tunnel Backup"_s, u"Choose a .coretunnel backup file"_s);
    if (path.isEmpty())
        return;
    // Unlike the Ferrobay import, this always yields counts, so a result is published even when
    // nothing was imported.
    const auto [imported, skipped] = m_manager->importFromCoreTunnel(path);
    // A new id per result keeps two imports with equal counts distinct.
    setImportResult(ImportResult{QUuid::createUuid(), imported, skipped});
}

void FerrobayApp::setImportResult(const ImportResult &result)
{
    m_importResult = result;
    Q_EMIT importResultChanged();
}

void FerrobayApp::clearImportResult()
{
    // The result is cleared before the signal, so listeners see no result when they react.
    m_importResult.reset();
    Q_EMIT importResultChanged();
}
