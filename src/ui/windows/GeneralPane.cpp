/*
 * Shows a launch-at-login checkbox and the sync folder, reading and writing them through
 * LaunchAtLogin and the manager's FolderSync. Toggling the box calls LaunchAtLogin::set; on
 * failure, the box is reset to the real state and the reason appears under it. The folder row
 * follows FolderSync's folderChanged signal through showFolder, which shows either Choose or
 * Change and Disable. Choosing a folder sets it and pushes the manager's current hosts there.
 */
#include "ui/windows/GeneralPane.h"

#include "manager/TunnelManager.h"
#include "sync/FolderSync.h"
#include "ui/windows/FilePanel.h"
#include "ui/windows/LaunchAtLogin.h"
#include "ui/windows/SettingsForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

GeneralPane::GeneralPane(TunnelManager &manager, QWidget *parent)
    : QWidget(parent), m_manager(manager)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);

    auto *launchGroup = SettingsForm::group(column, this);
    m_launch = new QCheckBox(tr("Launch at Login"), this);
    m_launch->setObjectName(u"launchAtLogin"_s);
    // Set before toggled is connected, so showing the current state does not call
    // LaunchAtLogin::set.
    m_launch->setChecked(LaunchAtLogin::isEnabled());
    launchGroup->addWidget(m_launch);
    // Stays empty and hidden until a set call returns a reason.
    m_launchProblem = SettingsForm::caption(QString(), this);
    m_launchProblem->setObjectName(u"launchAtLoginProblem"_s);
    // Only the caption's text colour role changes; the other palette roles keep their values.
    QPalette red = m_launchProblem->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x00, 0x15));
    m_launchProblem->setPalette(red);
    m_launchProblem->hide();
    launchGroup->addWidget(m_launchProblem);
    connect(m_launch, &QCheckBox::toggled, this, &GeneralPane::onLaunchToggled);

    SettingsForm::header(tr("Sync"), column, this);
    auto *syncGroup = SettingsForm::group(column, this);
    auto *line = SettingsForm::row(syncGroup, tr("Sync Folder"), this);
    m_folder = SettingsForm::secondary(QString(), this);
    m_folder->setObjectName(u"syncFolder"_s);
    line->addWidget(m_folder, 1);
    m_choose = new QPushButton(tr("Choose Folder…"), this);
    m_choose->setObjectName(u"chooseSyncFolder"_s);
    m_change = new QPushButton(tr("Change…"), this);
    m_change->setObjectName(u"changeSyncFolder"_s);
    m_disable = new QPushButton(tr("Disable"), this);
    m_disable->setObjectName(u"disableSync"_s);
    QPalette danger = m_disable->palette();
    danger.setColor(QPalette::ButtonText, QColor(0xD7, 0x00, 0x15));
    m_disable->setPalette(danger);
    line->addWidget(m_choose);
    line->addWidget(m_change);
    line->addWidget(m_disable);
    syncGroup->addWidget(SettingsForm::caption(
        tr("Point to a Google Drive, Dropbox, or any shared folder to keep tunnels in sync across computers."), this));
    column->addStretch(1);

    // Both buttons open the same panel; showFolder makes only one of them visible at a time.
    connect(m_choose, &QPushButton::clicked, this, &GeneralPane::chooseFolder);
    connect(m_change, &QPushButton::clicked, this, &GeneralPane::chooseFolder);
    // The row is not changed here; it updates only when FolderSync emits folderChanged.
    connect(m_disable, &QPushButton::clicked, this, [this] { m_manager.folderSync()->disable(); });
    connect(m_manager.folderSync(), &FolderSync::folderChanged, this, &GeneralPane::showFolder);
    showFolder();
}

void GeneralPane::onLaunchToggled(bool on)
{
    // nullopt means the change worked, so any problem shown earlier is hidden.
    const std::optional<QString> problem = LaunchAtLogin::set(on);
    if (!problem) {
        m_launchProblem->hide();
        return;
    }
    // Show what is really in place, not what was asked for.
    const QSignalBlocker blocker(m_launch);
    // Blocked so that restoring the box does not emit toggled and call set a second time.
    m_launch->setChecked(LaunchAtLogin::isEnabled());
    m_launchProblem->setText(*problem);
    m_launchProblem->show();
}

void GeneralPane::chooseFolder()
{
    const std::optional<QString> folder = FilePanel::chooseFolder(
        this, tr("Choose Sync Folder"),
        tr("Pick your Google Drive, Dropbox, or any shared folder. Ferrobay will keep ferrobay-sync.json there."));
    // Cancel leaves the sync folder as it was.
    if (!folder)
        return;
    FolderSync *sync = m_manager.folderSync();
    // FolderSync keeps the folder as a URL, so the local path is converted to a file URL.
    sync->setFolder(QUrl::fromLocalFile(*folder));
    // Pushed straight after the folder is set, so the new folder receives this computer's hosts.
    sync->push(m_manager.hosts());
}

void GeneralPane::showFolder()
{
    const FolderSync *sync = m_manager.folderSync();
    const bool configured = sync->hasFolder();
    if (configured) {
        // cleanPath drops a trailing slash, so "/home/u/Shared/" shows as "Shared". A path such as
        // "/" has an empty file name and is shown whole.
        const QString path = QDir::cleanPath(sync->folderURL().toLocalFile());
        const QString name = QFileInfo(path).fileName();
        m_folder->setText(name.isEmpty() ? path : name);
        // The tooltip holds the full path in the platform's native separators.
        m_folder->setToolTip(QDir::toNativeSeparators(path));
    } else {
        m_folder->setText(tr("Not configured"));
        m_folder->setToolTip(QString());
    }
    m_choose->setVisible(!configured);
    m_change->setVisible(configured);
    m_disable->setVisible(configured);
}
