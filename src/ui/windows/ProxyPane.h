#pragma once

#include "ui/shell/OpenWindow.h"

#include <QWidget>

class QLabel;
class TunnelManager;

/// The settings window's PAC Proxy pane: the PAC address, the editors, importing patterns
/// from a PAC file, and the exception count.
class ProxyPane : public QWidget
{
    Q_OBJECT

public:
    ProxyPane(TunnelManager &manager, OpenWindow openWindow, QWidget *parent = nullptr);

    /// "None", "1 host", "3 hosts".
    static QString exceptionCountText(int count);

private:
    void importPatterns();
    void showExceptionCount();

    TunnelManager &m_manager;
    OpenWindow m_openWindow;
    QLabel *m_exceptionCount;
};
