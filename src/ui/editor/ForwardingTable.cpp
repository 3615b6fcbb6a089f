/*
 * Shows a bound list of forwarding rules as one ForwardingRuleRow per rule, keeps a selection by
 * rule id, and shows a PAC pattern editor under the rows while the selected rule is Dynamic. Rows
 * hand back whole edited rules, which onRuleEdited writes into the list by id. Typing in the
 * pattern editor writes into the selected rule and pushes it back into its row. reload and
 * rebuildRows bring the rows in line with the list. Every path that can move the selection ends in
 * showSelection, which retints the rows and shows or hides the editor. The list is reached through
 * the kept pointer on every call and is not owned.
 */
#include "ForwardingTable.h"

#include "EditorStyle.h"
#include "ForwardingRuleRow.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ForwardingTable::ForwardingTable(TunnelManager &manager, QList<ForwardingRule> *rules,
                                 QWidget *parent)
    : QWidget(parent), m_manager(manager), m_rules(rules), m_rowLayout(new QVBoxLayout),
      m_emptyText(EditorStyle::caption(tr("No forwarding rules — click + to add"), this)),
      m_divider(new QFrame(this)), m_patterns(new QPlainTextEdit(this))
{
    setObjectName(u"forwardingTable"_s);

    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);

    m_emptyText->setObjectName(u"emptyRulesText"_s);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(false);
    // 18 points above and below the line.
    m_emptyText->setMinimumHeight(m_emptyText->fontMetrics().height() + 36);

    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setForegroundRole(QPalette::Mid);

    m_patterns->setObjectName(u"pacPatternsEditor"_s);
    m_patterns->setAccessibleName(tr("PAC host patterns"));
    m_patterns->setPlaceholderText(u"one host glob per line, e.g. *.corp.com"_s);
    m_patterns->setFixedHeight(136);
    m_patterns->setFrameShape(QFrame::NoFrame);
    m_patterns->setTabChangesFocus(true);
    m_patterns->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_patterns->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    QFont small = m_patterns->font();
    // Scales the default size by 11/13; for example, 13 pt becomes 11 pt.
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    m_patterns->setFont(small);
    // A transparent base, together with a viewport that does not fill itself, lets the rounded
    // Base fill drawn in paintEvent show through the editor.
    QPalette clear = m_patterns->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_patterns->setPalette(clear);
    m_patterns->viewport()->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    // Inside the 1-point border.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addLayout(m_rowLayout);
    layout->addWidget(m_emptyText);
    layout->addWidget(m_divider);
    layout->addWidget(m_patterns);

    connect(m_patterns, &QPlainTextEdit::textChanged, this, &ForwardingTable::onPatternsTyped);
    rebuildRows();
}

// Linear search by id. It returns -1 when no rule has the id, which callers use to treat a stale
// id as gone.
qsizetype ForwardingTable::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_rules->size(); ++i) {
        if (m_rules->at(i).id == id)
            return i;
    }
    return -1;
}

void ForwardingTable::reload()
{
    // The same length and the same id at every position means only field values changed. In that
    // case the existing row widgets are refreshed in place. Any difference, including a reordering
    // of the same rules, rebuilds every row.
    bool sameRules = m_rows.size() == m_rules->size();
    for (qsizetype i = 0; sameRules && i < m_rows.size(); ++i)
        sameRules = m_rows[i]->rule().id == m_rules->at(i).id;
    if (sameRules) {
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            m_rows[i]->setRule(m_rules->at(i));
    } else {
        rebuildRows();
    }
    // A selection whose rule is no longer in the list is cleared. Otherwise the tint and the
    // pattern editor are redrawn for the current values.
    if (m_selectedID && indexOf(*m_selectedID) < 0)
        setSelectedID(std::nullopt);
    else
        showSelection();
}

void ForwardingTable::rebuildRows()
{
    for (ForwardingRuleRow *row : std::as_const(m_rows)) {
        m_rowLayout->removeWidget(row);
        row->hide();
        // Removed from the layout and hidden now so it disappears at once. The widget itself is
        // deleted on a later event-loop turn.
        row->deleteLater();
    }
    m_rows.clear();
    for (const ForwardingRule &rule : std::as_const(*m_rules)) {
        auto *row = new ForwardingRuleRow(m_manager, rule, this);
        const QUuid id = rule.id;
        connect(row, &ForwardingRuleRow::ruleEdited, this, &ForwardingTable::onRuleEdited);
        // The lambda captures the rule's id, not its position, so a click still selects the right
        // rule whatever the row's index.
        connect(row, &ForwardingRuleRow::activated, this, [this, id] { setSelectedID(id); });
        m_rowLayout->addWidget(row);
        // Rows added to a shown table would otherwise appear only on the next event-loop turn.
        row->show();
        m_rows.append(row);
    }
    // The caption shows only when the list has no rules.
    m_emptyText->setVisible(m_rules->isEmpty());
    Q_EMIT rowsRebuilt();
}

QList<QWidget *> ForwardingTable::focusChain() const
{
    QList<QWidget *> chain;
    for (const ForwardingRuleRow *row : m_rows)
        chain += row->focusChain();
    chain.append(m_patterns);
    return chain;
}

void ForwardingTable::setSelectedID(const std::optional<QUuid> &id)
{
    const std::optional<QUuid> before = m_selectedID;
    // An id that is not in the list is stored as no selection, so after this call m_selectedID
    // names an existing rule or nothing.
    m_selectedID = id && indexOf(*id) >= 0 ? id : std::nullopt;
    showSelection();
    if (m_selectedID != before)
        Q_EMIT selectionChanged();
}


void ForwardingTable::showSelection()
{
    for (ForwardingRuleRow *row : std::as_const(m_rows))
        row->setSelected(m_selectedID && row->rule().id == *m_selectedID);
    const qsizetype index = m_selectedID ? indexOf(*m_selectedID) : -1;
    const bool dynamic = index >= 0 && m_rules->at(index).type == ForwardingType::Dynamic;
    // The text is replaced only when it differs, so a redraw while the user types does not reset
    // the caret. m_loadingPatterns makes the resulting textChanged skip writing back into the
    // rule.
    if (dynamic && m_patterns->toPlainText() != m_rules->at(index).pacPatterns) {
        m_loadingPatterns = true;
        m_patterns->setPlainText(m_rules->at(index).pacPatterns);
        m_loadingPatterns = false;
    }
    // With no selection, or a non-Dynamic selected rule, the divider and editor are hidden, but
    // the editor keeps its last text.
    m_divider->setVisible(dynamic);
    m_patterns->setVisible(dynamic);
}

void ForwardingTable::onRuleEdited(const ForwardingRule &rule)
{
    const qsizetype index = indexOf(rule.id);
    if (index < 0)
        return;
    // Only a type change can show or hide the pattern editor, so the selection is redrawn only
    // then, and only for the selected rule.
    const bool typeChanged = m_rules->at(index).type != rule.type;
    (*m_rules)[index] = rule;
    if (typeChanged && m_selectedID == rule.id)
        showSelection();
    Q_EMIT edited();
}

void ForwardingTable::onPatternsTyped()
{
    // This ignores text set by showSelection and typing with nothing selected.
    if (m_loadingPatterns || !m_selectedID)
        return;
    const qsizetype index = indexOf(*m_selectedID);
    if (index < 0)
        return;
    ForwardingRule &rule = (*m_rules)[index];
    rule.pacPatterns = m_patterns->toPlainText();
    // The row hands out whole rules: keep its copy current so a later edit there keeps these
    // patterns.
    if (index < m_rows.size())
        m_rows[index]->setRule(rule);
    Q_EMIT edited();
}

void ForwardingTable::addRule()
{
    ForwardingRule rule; // fresh id, Local, no addresses or ports, enabled, no patterns
    m_rules->append(rule);
    rebuildRows();
    // Selecting after the rebuild lets indexOf find the new id and tint its new row.
    // selectionChanged is emitted before edited.
    setSelectedID(rule.id);
    Q_EMIT edited();
}

void ForwardingTable::removeSelectedRule()
{
    if (!m_selectedID)
        return;
    const QUuid id = *m_selectedID;
    // Every rule carrying the id is removed.
    m_rules->removeIf([&id](const ForwardingRule &rule) { return rule.id == id; });
    rebuildRows();
    setSelectedID(std::nullopt);
    Q_EMIT edited();
}

void ForwardingTable::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.2f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette().color(QPalette::Base));
    // The half-point inset puts the 1-point pen on pixel centres, so the 6-point rounded border is
    // drawn crisply inside the widget's rect.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}
