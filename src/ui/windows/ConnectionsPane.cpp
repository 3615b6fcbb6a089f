/*
 * Shows two connection settings held by TunnelManager, performance mode and a global jump host
 * with its on switch, and keeps the widgets and the manager in step both ways. User input goes
 * straight to the manager's setters. The manager's settingsChanged signal calls showSettings,
 * which rereads all three values. showSettings blocks the checkboxes' signals, so redrawing does
 * not send the same values back as new settings.
 */
#include "ui/windows/ConnectionsPane.h"

#include "manager/TunnelManager.h"
#include "ui/windows/SettingsForm.h"

#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ConnectionsPane::ConnectionsPane(TunnelManager &manager, QWidget *parent)
    : QWidget(parent), m_manager(manager)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);

    auto *performanceGroup = SettingsForm::group(column, this);
    m_performance = new QCheckBox(tr("Performance Mode"), this);
    m_performance->setObjectName(u"performanceMode"_s);
    performanceGroup->addWidget(m_performance);
    performanceGroup->addWidget(SettingsForm::caption(
        tr("Applies to all connections: fast cipher (AES-GCM), skip GSSAPI negotiation, QoS lowdelay. "
           "Reconnect active tunnels to take effect."),
        this));

    auto *jumpGroup = SettingsForm::group(column, this);
    m_jumpEnabled = new QCheckBox(tr("Global ProxyJump"), this);
    m_jumpEnabled->setObjectName(u"globalProxyJumpEnabled"_s);
    jumpGroup->addWidget(m_jumpEnabled);
    m_jumpHost = new QLineEdit(this);
    m_jumpHost->setObjectName(u"globalProxyJump"_s);
    m_jumpHost->setPlaceholderText(tr("Jump host (e.g. admin@bastion.example.com)"));
    m_jumpHost->setAccessibleName(tr("Jump host"));
    jumpGroup->addWidget(m_jumpHost);
    jumpGroup->addWidget(SettingsForm::caption(
        tr("Applied to all tunnels that don't have a per-host ProxyJump set. Toggling reconnects all active tunnels."),
        this));
    column->addStretch(1);

    connect(m_performance, &QCheckBox::toggled, this, [this](bool on) { m_manager.setPerformanceMode(on); });
    connect(m_jumpEnabled, &QCheckBox::toggled, this, [this](bool on) { m_manager.setGlobalProxyJumpEnabled(on); });
    // textEdited, unlike textChanged, fires only for user typing, so the setText in showSettings
    // does not send the host back to the manager.
    connect(m_jumpHost, &QLineEdit::textEdited, this, [this](const QString &text) { m_manager.setGlobalProxyJump(text); });
    connect(&m_manager, &TunnelManager::settingsChanged, this, &ConnectionsPane::showSettings);
    // Fills the widgets from the manager's current values before any change notification arrives.
    showSettings();
}

void ConnectionsPane::showSettings()
{
    // Without these blockers, setChecked would emit toggled and call the manager's setter again
    // from inside its own change notification.
    const QSignalBlocker performance(m_performance);
    const QSignalBlocker enabled(m_jumpEnabled);
    m_performance->setChecked(m_manager.performanceMode());
    m_jumpEnabled->setChecked(m_manager.globalProxyJumpEnabled());
    // setText moves a line edit's cursor to the end, so the text is replaced only when it differs.
    // This keeps the caret in place when the manager echoes back each keystroke just typed.
    if (m_jumpHost->text() != m_manager.globalProxyJump())
        m_jumpHost->setText(m_manager.globalProxyJump());
    // Disabled also draws it in the secondary colour.
    m_jumpHost->setEnabled(m_manager.globalProxyJumpEnabled());
}
