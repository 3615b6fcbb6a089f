#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class TunnelManager;

/// The settings window's Connections pane: performance mode and the global jump host.
class ConnectionsPane : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionsPane(TunnelManager &manager, QWidget *parent = nullptr);

private:
    void showSettings();

    TunnelManager &m_manager;
    QCheckBox *m_performance;
    QCheckBox *m_jumpEnabled;
    QLineEdit *m_jumpHost;
};
