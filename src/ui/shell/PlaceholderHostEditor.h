#pragma once

#include "model/SSHHost.h"

#include <QWidget>

class QLineEdit;
class TunnelManager;

/// A minimal stand-in with the host editor's interface (name, host name and password fields)
/// until the full editor is part of the library.
class PlaceholderHostEditor : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderHostEditor(TunnelManager &manager, QWidget *parent = nullptr);
    void setHost(const SSHHost &host);
    SSHHost host() const { return m_host; }
    void setPassword(const QString &password);
    QString password() const;
    void setPasswordUnavailable(const QString &reason);
    bool passwordTyped() const { return m_passwordTyped; }
    int currentTab() const { return 0; }
    void setCurrentTab(int) {}

Q_SIGNALS:
    void hostEdited(const SSHHost &host);
    void passwordEdited(const QString &password);

private:
    SSHHost m_host;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_hostname = nullptr;
    QLineEdit *m_password = nullptr;
    bool m_passwordTyped = false;
};
