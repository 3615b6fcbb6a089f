#pragma once

#include "manager/TunnelManager.h"
#include "model/SSHHost.h"

#include <QStringList>
#include <QWidget>

class ForwardingTable;
class NumberField;
class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

/// The General tab: server and port (or an ssh config alias), user, jump host, the forwarding
/// rules with their colour legend and port-conflict warnings, and the session switches.
/// Edits go straight into the bound host.
class GeneralTabView : public QWidget
{
    Q_OBJECT

public:
    GeneralTabView(TunnelManager &manager, SSHHost *host, QWidget *parent = nullptr);

    /// Shows the bound host again after a programmatic change; emits nothing.
    void reload();
    /// Recomputes the conflict lines; the widgets change only when the lines do.
    void refreshConflicts();

    ForwardingTable *forwardingTable() const { return m_table; }

    /// The warning line for one conflict of the host named `hostName`.
    static QString conflictText(const TunnelManager::PortConflict &conflict, const QString &hostName);

Q_SIGNALS:
    /// The user changed the bound host.
    void edited();

private:
    void showAliasMode();
    void orderFocusChain();
    void showConflicts(const QStringList &lines);

    TunnelManager &m_manager;
    SSHHost *m_host;
    QStringList m_conflictLines;

    QFormLayout *m_form;
    QLineEdit *m_hostname;
    QLabel *m_portColon;
    NumberField *m_port;
    QCheckBox *m_alias;
    QLineEdit *m_username;
    QLineEdit *m_proxyJump;
    QWidget *m_proxyJumpBox;
    ForwardingTable *m_table;
    QToolButton *m_add;
    QToolButton *m_remove;
    QWidget *m_conflicts;
    QVBoxLayout *m_conflictLayout;
    QCheckBox *m_noSession;
    QCheckBox *m_connectOnStartup;
};
