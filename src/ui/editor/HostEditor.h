#pragma once

#include "model/SSHHost.h"

#include <QWidget>

class AdvancedTabView;
class ConnectionTabView;
class GeneralTabView;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class TunnelManager;

/// The header (Name, Tags), the segmented General/Connection/Advanced picker and the three tabs,
/// editing one SSHHost value. Shared by the main window's detail pane and the new-host sheet.
class HostEditor : public QWidget
{
    Q_OBJECT

public:
    explicit HostEditor(TunnelManager &manager, QWidget *parent = nullptr);

    /// Programmatic: emits nothing, keeps the tab (and the selected rule while it exists).
    void setHost(const SSHHost &host);
    SSHHost host() const { return m_host; }

    /// Programmatic: emits nothing.
    void setPassword(const QString &password);
    QString password() const { return m_password; }
    /// The stored password could not be read: the field is empty and says why (placeholder
    /// text), and password() stays "" until the user types.
    void setPasswordUnavailable(const QString &reason);
    /// The user typed in the password field since setPassword.
    bool passwordTyped() const { return m_passwordTyped; }

    int currentTab() const;
    void setCurrentTab(int tab);

    GeneralTabView *generalTab() const { return m_general; }
    ConnectionTabView *connectionTab() const { return m_connection; }
    AdvancedTabView *advancedTab() const { return m_advanced; }

Q_SIGNALS:
    /// After every user edit, the whole new value.
    void hostEdited(const SSHHost &host);
    void passwordEdited(const QString &password);

private:
    void onHostsChanged();
    void showHeader();

    TunnelManager &m_manager;
    SSHHost m_host;
    QString m_password;
    bool m_passwordTyped = false;
    bool m_conflictRefreshQueued = false;

    QLineEdit *m_name;
    QLineEdit *m_tags;
    QTabBar *m_tabs;
    QStackedWidget *m_stack;
    GeneralTabView *m_general;
    ConnectionTabView *m_connection;
    AdvancedTabView *m_advanced;
};
