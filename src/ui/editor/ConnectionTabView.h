#pragma once

#include "model/SSHHost.h"

#include <QWidget>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

/// The Connection tab: SSH key or password authentication, the identity file (typed or picked
/// in a file panel) or the password kept in the system keyring. Host edits go straight into the
/// bound host; the password is not part of the host and is reported on its own.
class ConnectionTabView : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionTabView(SSHHost *host, QWidget *parent = nullptr);

    /// Shows the bound host again after a programmatic change; emits nothing.
    void reload();
    /// Programmatic; emits nothing.
    void setPassword(const QString &password);
    /// Empties the password field and shows why there is no password in it.
    void setPasswordUnavailable(const QString &reason);

Q_SIGNALS:
    /// The user changed the bound host.
    void edited();
    void passwordEdited(const QString &password);

private:
    void setAuthMethod(AuthMethod method);
    void showAuthMethod();
    void chooseIdentityFile();

    SSHHost *m_host;
    QFormLayout *m_form;
    QPushButton *m_keyButton;
    QPushButton *m_passwordButton;
    QLineEdit *m_identityFile;
    QPushButton *m_choose;
    QWidget *m_identityBox;
    QLineEdit *m_password;
    QWidget *m_passwordBox;
};
