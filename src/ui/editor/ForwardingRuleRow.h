#pragma once

#include "model/SSHHost.h"

#include <QWidget>

class NumberField;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TintedCell;
class TunnelManager;

/// One forwarding rule in the table: type, local side, arrow and target side (Local and Remote
/// only), enabled box. Switching a rule without a port to Dynamic proposes a free SOCKS port.
class ForwardingRuleRow : public QWidget
{
    Q_OBJECT

public:
    ForwardingRuleRow(TunnelManager &manager, const ForwardingRule &rule, QWidget *parent = nullptr);

    const ForwardingRule &rule() const { return m_rule; }
    /// Programmatic: shows the rule and emits nothing.
    void setRule(const ForwardingRule &rule);

    /// The row's controls in keyboard order.
    QList<QWidget *> focusChain() const;

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

Q_SIGNALS:
    /// The user changed the rule; carries the whole new rule.
    void ruleEdited(const ForwardingRule &rule);
    /// The user clicked the row or moved the focus into it.
    void activated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onTypeChosen(int index);
    void showRule();
    void showTargetSide();
    void edited();

    TunnelManager &m_manager;
    ForwardingRule m_rule;
    bool m_selected = false;

    QComboBox *m_type;
    TintedCell *m_bindCell;
    QLineEdit *m_bindAddress;
    NumberField *m_bindPort;
    QLabel *m_arrow;
    TintedCell *m_targetCell;
    QLineEdit *m_targetAddress;
    NumberField *m_targetPort;
    QCheckBox *m_enabled;
};
