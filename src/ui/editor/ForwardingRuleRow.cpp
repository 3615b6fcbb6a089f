/*
 * Shows one forwarding rule as a single row: a type picker, a green bind cell and a blue target
 * cell each holding address and port, an arrow between them, and an enabled box. The row keeps its
 * own copy of the rule; every user edit changes that copy and emits ruleEdited() with all of it,
 * while setRule() replaces the copy and redraws without emitting. Focus entering any control, or a
 * press on the row, emits activated(), and setSelected() paints a faint highlight behind it.
 * Choosing Dynamic hides the target cell and, when the bind port is 0, fills in localhost and a
 * port suggested by the TunnelManager.
 */
#include "ForwardingRuleRow.h"

#include "EditorStyle.h"
#include "NumberField.h"
#include "TintedCell.h"
#include "manager/TunnelManager.h"
#include "ui/shell/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// Picker item i stands for typeOrder[i]; typeIndex() and onTypeChosen() translate in both
// directions, so the picker's items must be added in this order.
constexpr ForwardingType typeOrder[] = {ForwardingType::Local, ForwardingType::Remote,
                                        ForwardingType::Dynamic};

// A type not in the list falls back to index 0, Local.
int typeIndex(ForwardingType type)
{
    for (int i = 0; i < 3; ++i) {
        if (typeOrder[i] == type)
            return i;
    }
    return 0;
}

// A borderless field that lets the tinted cell show through.
void makePlain(QLineEdit *field)
{
    field->setFrame(false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
}

void setTextIfChanged(QLineEdit *field, const QString &text)
{
    // Skipping equal text keeps the cursor and selection of a field being typed in.
    if (field->text() == text)
        return;
    field->setText(text);
    // A long address in a narrow cell shows its beginning, not its end, until it is edited.
    if (!field->hasFocus())
        field->setCursorPosition(0);
}

// Address, ":" and port in a tinted rounded cell.
TintedCell *sideCell(const QColor &color, QLineEdit *address, NumberField *port, QWidget *parent)
{
    auto *cell = new TintedCell(color, parent);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(5, 3, 5, 3);
    layout->setSpacing(2);
    makePlain(address);
    makePlain(port);
    // Wide enough for five digits in the desktop font, never narrower than the design's 44.
    port->setFixedWidth(qMax(44, port->fontMetrics().horizontalAdvance(u"00000"_s) + 10));
    address->setMinimumWidth(address->fontMetrics().horizontalAdvance(u"0.0.0.0"_s) + 6);
    layout->addWidget(address, 1);
    layout->addWidget(EditorStyle::secondaryLabel(u":"_s, cell));
    layout->addWidget(port);
    return cell;
}

} // namespace

ForwardingRuleRow::ForwardingRuleRow(TunnelManager &manager, const ForwardingRule &rule,
                                     QWidget *parent)
    : QWidget(parent), m_manager(manager), m_rule(rule), m_type(new QComboBox(this)),
      m_bindAddress(new QLineEdit(this)), m_bindPort(new NumberField(0, 65535, this)),
      m_arrow(new QLabel(this)), m_targetAddress(new QLineEdit(this)),
      m_targetPort(new NumberField(0, 65535, this)), m_enabled(new QCheckBox(this))
{
    setObjectName(u"ruleRow"_s);

    for (ForwardingType type : typeOrder)
        m_type->addItem(forwardingTypeText(type));
    m_type->setObjectName(u"typePicker"_s);
    m_type->setAccessibleName(tr("Type"));
    m_type->setFixedWidth(88);

    m_bindAddress->setObjectName(u"bindAddressField"_s);
    m_bindAddress->setPlaceholderText(u"0.0.0.0"_s);
    m_bindAddress->setAccessibleName(tr("Bind address"));
    m_bindPort->setObjectName(u"bindPortField"_s);
    m_bindPort->setAccessibleName(tr("Bind port"));
    m_bindCell = sideCell(EditorStyle::bindGreen(), m_bindAddress, m_bindPort, this);
    m_bindCell->setObjectName(u"bindCell"_s);

    // The arrow scales with the font: a 13-pixel font gives 9 + 2 = 11 pixels, a 16-pixel font
    // round(11.08) + 2 = 13.
    const int arrowSize = qRound(QFontInfo(font()).pixelSize() * 9.0 / 13.0) + 2;
    m_arrow->setPixmap(SymbolIcon::icon(u"arrow.right"_s).pixmap(arrowSize, arrowSize));
    m_arrow->setFixedWidth(18);
    m_arrow->setAlignment(Qt::AlignCenter);

    m_targetAddress->setObjectName(u"targetAddressField"_s);
    m_targetAddress->setPlaceholderText(u"hostname"_s);
    m_targetAddress->setAccessibleName(tr("Target host"));
    m_targetPort->setObjectName(u"targetPortField"_s);
    m_targetPort->setAccessibleName(tr("Target port"));
    m_targetCell = sideCell(EditorStyle::targetBlue(), m_targetAddress, m_targetPort, this);
    m_targetCell->setObjectName(u"targetCell"_s);

    m_enabled->setObjectName(u"enabledToggle"_s);
    m_enabled->setAccessibleName(tr("Enabled"));
    // Fixed widths for the picker, arrow and box leave the rest of the row to the two cells, which
    // share it equally through their stretch of 1.
    m_enabled->setFixedWidth(28);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(6);
    layout->addWidget(m_type);
    layout->addWidget(m_bindCell, 1);
    layout->addWidget(m_arrow);
    layout->addWidget(m_targetCell, 1);
    layout->addWidget(m_enabled);

    // The filter sees each control's focus events, so tabbing into the row activates it as a click
    // would.
    for (QWidget *control : focusChain())
        control->installEventFilter(this);

    showRule();

    // activated fires only on a user choice, not on the setCurrentIndex in showRule().
    connect(m_type, &QComboBox::activated, this, &ForwardingRuleRow::onTypeChosen);
    connect(m_bindAddress, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_rule.bindAddress = text;
        edited();
    });
    connect(m_bindPort, &NumberField::valueEdited, this, [this](qint64 port) {
        m_rule.bindPort = port;
        edited();
    });
    connect(m_targetAddress, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_rule.targetAddress = text;
        edited();
    });
    connect(m_targetPort, &NumberField::valueEdited, this, [this](qint64 port) {
        m_rule.targetPort = port;
        edited();
    });
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) {
        m_rule.enabled = on;
        edited();
    });
}

// The row's focusable controls, left to right.
QList<QWidget *> ForwardingRuleRow::focusChain() const
{
    return {m_type, m_bindAddress, m_bindPort, m_targetAddress, m_targetPort, m_enabled};
}

void ForwardingRuleRow::setRule(const ForwardingRule &rule)
{
    // An equal rule returns without touching the fields, so a field being edited keeps its state.
    if (rule == m_rule)
        return;
    m_rule = rule;
    showRule();
}

void ForwardingRuleRow::showRule()
{
    // setCurrentIndex does not emit activated, so showing a rule never reaches onTypeChosen().
    m_type->setCurrentIndex(typeIndex(m_rule.type));
    setTextIfChanged(m_bindAddress, m_rule.bindAddress);
    m_bindPort->setValue(m_rule.bindPort);
    setTextIfChanged(m_targetAddress, m_rule.targetAddress);
    m_targetPort->setValue(m_rule.targetPort);
    // setChecked does not emit clicked, so this writes nothing back into the rule.
    m_enabled->setChecked(m_rule.enabled);
    showTargetSide();
}

void ForwardingRuleRow::showTargetSide()
{
    // A Dynamic rule keeps its target fields, hidden: ssh never gets them.
    const bool hasTarget = m_rule.type != ForwardingType::Dynamic;
    m_arrow->setVisible(hasTarget);
    m_targetCell->setVisible(hasTarget);
}

void ForwardingRuleRow::onTypeChosen(int index)
{
    // An index outside the three types is ignored, and choosing the current type again is no edit.
    if (index < 0 || index >= 3 || typeOrder[index] == m_rule.type)
        return;
    m_rule.type = typeOrder[index];
    // Only a rule with no bind port gets defaults: a Local rule on port 0 switched to Dynamic
    // becomes localhost with the suggested port, while a set port is kept with its address.
    if (m_rule.type == ForwardingType::Dynamic && m_rule.bindPort == 0) {
        m_rule.bindAddress = u"localhost"_s;
        m_rule.bindPort = m_manager.suggestedDynamicPort();
        // The fields are updated here because showRule() is not called; setText fires no
        // textEdited, so there is no second write.
        setTextIfChanged(m_bindAddress, m_rule.bindAddress);
        m_bindPort->setValue(m_rule.bindPort);
    }
    // Switching back from Dynamic shows the kept target fields again.
    showTargetSide();
    edited();
}

void ForwardingRuleRow::edited()
{
    Q_EMIT ruleEdited(m_rule);
}

void ForwardingRuleRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

bool ForwardingRuleRow::eventFilter(QObject *watched, QEvent *event)
{
    // Any filtered control gaining focus activates the row; the base result is returned, so the
    // event still reaches the control.
    if (event->type() == QEvent::FocusIn)
        Q_EMIT activated();
    return QWidget::eventFilter(watched, event);
}

void ForwardingRuleRow::mousePressEvent(QMouseEvent *event)
{
    // Presses on the row's own background, between its controls, activate it as well.
    Q_EMIT activated();
    QWidget::mousePressEvent(event);
}

void ForwardingRuleRow::paintEvent(QPaintEvent *)
{
    // An unselected row paints nothing, leaving its parent's background.
    if (!m_selected)
        return;
    QPainter painter(this);
    QColor accent = palette().color(QPalette::Highlight);
    // The highlight colour at 12% opacity, light enough to keep the tinted cells readable over it.
    accent.setAlphaF(0.12f);
    painter.fillRect(rect(), accent);
}
