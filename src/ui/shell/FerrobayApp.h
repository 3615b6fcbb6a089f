#pragma once

#include "manager/TunnelManager.h"
#include "sync/ImportResult.h"
#include "update/Updater.h"

#include <QObject>

#include <memory>
#include <optional>

class MenuBarContent;
class MenuBarIcon;
class QAction;
class QWidget;
class WindowRegistry;

struct FerrobayAppOptions
{
    TunnelManagerOptions manager;
    UpdaterOptions updater;
};

/// The desktop application: the one tunnel manager and updater of the process, the windows by
/// identifier, the tray icon and menu, and the File-menu commands with the import and export.
class FerrobayApp : public QObject
{
    Q_OBJECT

public:
    using Options = FerrobayAppOptions;

    explicit FerrobayApp(Options options = Options(), QObject *parent = nullptr);
    ~FerrobayApp() override;

    TunnelManager &manager() { return *m_manager; }
    Updater &updater() { return *m_updater; }
    WindowRegistry &windows() { return *m_windows; }
    MenuBarContent &menuContent() { return *m_menuContent; }
    MenuBarIcon &menuIcon() { return *m_menuIcon; }

    /// Opens the main window and puts the icon into the tray. Without a tray the last window
    /// closing quits the application (after stopping the tunnels), so no unreachable process
    /// is left behind.
    void start();
    /// Opens the window with this identifier or raises the open one.
    void openWindow(const QString &identifier);

    /// "New Tunnel", the two imports and the export, for a window's File menu.
    QList<QAction *> fileMenuActions(QWidget *window);
    void newTunnel();
    void exportTunnels(QWidget *parent);
    void importFerrobayFile(QWidget *parent);
    void importCoreTunnelFile(QWidget *parent);

    const std::optional<ImportResult> &importResult() const { return m_importResult; }
    void clearImportResult();

Q_SIGNALS:
    /// "New Tunnel": the main window, when open, shows its new-host sheet.
    void addTunnelRequested();
    void importResultChanged();

private:
    void setImportResult(const ImportResult &result);
    void showCorruptHostsFileNotice();

    std::unique_ptr<TunnelManager> m_manager;
    std::unique_ptr<Updater> m_updater;
    WindowRegistry *m_windows = nullptr;
    MenuBarContent *m_menuContent = nullptr;
    MenuBarIcon *m_menuIcon = nullptr;
    std::optional<ImportResult> m_importResult;
    bool m_updaterStarted = false;
};
