#pragma once

#include "model/SSHHost.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class TunnelManager;

/// A minimal stand-in for the new-host sheet until the full one is part of the library.
class PlaceholderNewHostSheet : public QDialog
{
    Q_OBJECT

public:
    explicit PlaceholderNewHostSheet(TunnelManager &manager, QWidget *parent = nullptr);
    SSHHost host() const { return m_host; }
    QString password() const { return {}; }

Q_SIGNALS:
    void created(const SSHHost &host, const QString &password);

private:
    SSHHost m_host;
};
