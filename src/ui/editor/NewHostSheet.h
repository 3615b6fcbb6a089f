#pragma once

#include "model/SSHHost.h"

#include <QDialog>

class HostEditor;
class QPushButton;
class TunnelManager;

/// The "New Tunnel" dialog: the host editor on a fresh host, with Cancel and Create.
/// It never writes anything itself; Create hands the host and the typed password to the caller.
class NewHostSheet : public QDialog
{
    Q_OBJECT

public:
    explicit NewHostSheet(TunnelManager &manager, QWidget *parent = nullptr);

    SSHHost host() const;
    QString password() const;
    HostEditor *editor() const { return m_editor; }

Q_SIGNALS:
    /// Create was pressed: the caller appends the host, saves, selects it, and stores the
    /// password in the keyring (without blocking) when it is not empty.
    void created(const SSHHost &host, const QString &password);

private:
    void create();
    void updateCreateButton();

    HostEditor *m_editor;
    QPushButton *m_cancel;
    QPushButton *m_create;
};
