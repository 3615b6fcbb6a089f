#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class TunnelManager;

/// The settings window's General pane: launch at login and the sync folder.
class GeneralPane : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralPane(TunnelManager &manager, QWidget *parent = nullptr);

private:
    void onLaunchToggled(bool on);
    void chooseFolder();
    void showFolder();

    TunnelManager &m_manager;
    QCheckBox *m_launch;
    QLabel *m_launchProblem;
    QLabel *m_folder;
    QPushButton *m_choose;
    QPushButton *m_change;
    QPushButton *m_disable;
};
