#pragma once

#include "ui/shell/OpenWindow.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class TunnelManager;

/// The small window that adds one proxy exception: type a host, press Return.
class QuickExceptionView : public QWidget
{
    Q_OBJECT

public:
    QuickExceptionView(TunnelManager &manager, OpenWindow openWindow, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void add();

    TunnelManager &m_manager;
    OpenWindow m_openWindow;
    QLineEdit *m_field;
    QPushButton *m_add;
};
