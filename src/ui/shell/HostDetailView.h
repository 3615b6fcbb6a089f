#pragma once

#include "model/SSHHost.h"
#include "ui/shell/EditorWidgets.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class TunnelManager;

/// The detail pane of one host: the editor above a footer with the status, copy-command and
/// open-log buttons, Save and Connect/Disconnect. Edits go live into the manager's list;
/// Save writes hosts.json and the password.
class HostDetailView : public QWidget
{
    Q_OBJECT

public:
    HostDetailView(TunnelManager &manager, const QUuid &id, QWidget *parent = nullptr);

    QUuid hostId() const { return m_id; }
    DetailEditor *editor() const { return m_editor; }
    /// Something differs from the last load or save: the host, or the password.
    bool isDirty() const;
    void save();

private:
    void onHostEdited(const SSHHost &host);
    void onManagerHostChanged(const QUuid &id);
    void updateFooter();
    void updateSaveButton();
    bool passwordWritable() const;

    TunnelManager &m_manager;
    QUuid m_id;
    DetailEditor *m_editor = nullptr;
    QLabel *m_dot = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_toggle = nullptr;
    QTimer *m_tick = nullptr;

    std::optional<SSHHost> m_savedHost;
    QString m_savedPassword;
    // The stored password has been read (false while the keyring answers, or when it failed).
    bool m_passwordKnown = false;
};
