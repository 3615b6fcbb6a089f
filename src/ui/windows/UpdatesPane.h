#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Updater;

/// The settings window's Updates pane: the running version, automatic checks, Check Now,
/// Update & Relaunch and the feed address.
class UpdatesPane : public QWidget
{
    Q_OBJECT

public:
    explicit UpdatesPane(Updater &updater, QWidget *parent = nullptr);

private:
    void showState();

    Updater &m_updater;
    QCheckBox *m_autoUpdate;
    QPushButton *m_check;
    QLabel *m_available;
    QPushButton *m_install;
    QLabel *m_status;
    QLabel *m_error;
    QLineEdit *m_feed;
};
