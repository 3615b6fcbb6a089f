#pragma once

#include "ui/shell/OpenWindow.h"
#include "ui/windows/SettingsPane.h"

#include <QWidget>

#include <chrono>
#include <memory>

class ClaudeCodePane;
class QLabel;
class QLineEdit;
class QListWidget;
class QSettings;
class QStackedWidget;
class TunnelManager;
class Updater;

/// Side effects of the settings window; the defaults are the real ones.
struct SettingsViewOptions
{
    /// How long a snippet's button reads "Copied".
    std::chrono::milliseconds copiedFor{1500};
};

/// The settings window: five panes in a searchable sidebar, the last one viewed remembered
/// under "settingsPane".
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    SettingsView(TunnelManager &manager, Updater &updater, OpenWindow openWindow, QWidget *parent = nullptr,
                 SettingsViewOptions options = {});
    ~SettingsView() override;

    SettingsPane pane() const { return m_pane; }
    /// Shows a pane and remembers it.
    void setPane(SettingsPane pane);
    QString query() const;
    void setQuery(const QString &query);

private:
    void onQueryChanged();
    void showSelection();
    void showBadge();

    Updater &m_updater;
    std::unique_ptr<QSettings> m_settings;
    SettingsPane m_pane = SettingsPane::General;
    QLineEdit *m_search;
    QListWidget *m_list;
    QStackedWidget *m_sidebarStack;
    QLabel *m_title;
    QStackedWidget *m_panes;
    bool m_updatingList = false;
};
