#pragma once

#include "model/SSHHost.h"

#include <QWidget>

class NumberField;
class QCheckBox;
class QPlainTextEdit;

/// The Advanced tab: keep-alive and timeout numbers, compression, host key checking and extra
/// ssh -o options. Edits go straight into the bound host.
class AdvancedTabView : public QWidget
{
    Q_OBJECT

public:
    explicit AdvancedTabView(SSHHost *host, QWidget *parent = nullptr);

    /// Shows the bound host again after a programmatic change; emits nothing.
    void reload();

Q_SIGNALS:
    /// The user changed the bound host.
    void edited();

private:
    SSHHost *m_host;
    bool m_loading = false;
    NumberField *m_aliveInterval;
    NumberField *m_aliveCountMax;
    NumberField *m_connectTimeout;
    QCheckBox *m_compression;
    QCheckBox *m_strictHostKey;
    QPlainTextEdit *m_customOptions;
};
