#pragma once

#include "model/SSHHost.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class ForwardingRuleRow;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class TunnelManager;

/// The host's forwarding rules, one row each, in a rounded box; the selected rule is tinted, and
/// while it is a Dynamic rule its PAC host patterns are edited below the rows.
/// Edits go straight into the bound rule list.
class ForwardingTable : public QWidget
{
    Q_OBJECT

public:
    ForwardingTable(TunnelManager &manager, QList<ForwardingRule> *rules, QWidget *parent = nullptr);

    /// Shows the bound list again after a programmatic change; rows are rebuilt only when the
    /// rules themselves (their ids or order) changed. Emits nothing.
    void reload();

    std::optional<QUuid> selectedID() const { return m_selectedID; }
    /// Selects a rule of the list (or none); selectionChanged() tells when the selection moved.
    void setSelectedID(const std::optional<QUuid> &id);

    /// Appends a new Local rule without ports and selects it.
    void addRule();
    /// Removes the selected rule and clears the selection.
    void removeSelectedRule();

    /// Every control of the table in keyboard order: the rows', then the pattern editor.
    QList<QWidget *> focusChain() const;

    /// The rows, in rule order.
    QList<ForwardingRuleRow *> rows() const { return m_rows; }

Q_SIGNALS:
    /// The user changed the rule list (a rule's fields, its PAC patterns, or the rules).
    void edited();
    /// The selected rule changed (by a click, a focused field, add, remove or a program).
    void selectionChanged();
    /// The rows were replaced (rules added, removed or another list shown).
    void rowsRebuilt();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildRows();
    void showSelection();
    void onRuleEdited(const ForwardingRule &rule);
    void onPatternsTyped();
    qsizetype indexOf(const QUuid &id) const;

    TunnelManager &m_manager;
    QList<ForwardingRule> *m_rules;
    std::optional<QUuid> m_selectedID;
    QList<ForwardingRuleRow *> m_rows;
    bool m_loadingPatterns = false;

    QVBoxLayout *m_rowLayout;
    QLabel *m_emptyText;
    QFrame *m_divider;
    QPlainTextEdit *m_patterns;
};
