/*
 * Builds the General tab as a form bound to one SSHHost pointer. Each control's user-edit signal
 * writes its value straight into the host and emits edited, while reload copies the host back into
 * the controls. A ForwardingTable is bound to the host's own rule list: its edits refresh the
 * port-conflict lines, its selection enables the remove button, and each row rebuild reorders the
 * Tab chain. Alias mode hides the port, user and jump host rows but leaves their values in the
 * host. Conflict lines come from TunnelManager::portConflicts and are turned into widgets only
 * when their text changes.
 */
#include "GeneralTabView.h"

#include "EditorStyle.h"
#include "ForwardingTable.h"
#include "LegendDot.h"
#include "NumberField.h"
#include "ui/shell/SymbolIcon.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// QLineEdit::setText moves the caret to the end and clears undo history. Skipping an identical
// text keeps both intact for a field the user is typing in.
void setTextIfChanged(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

// These buttons show only an icon, so the name is given as both the tooltip and the accessible
// name.
QToolButton *iconButton(const QString &symbol, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(SymbolIcon::icon(symbol));
    button->setAutoRaise(true);
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

} // namespace

// The table receives the address of the host's forwardingRules, so host must be non-null and rule
// edits land directly in the host.
GeneralTabView::GeneralTabView(TunnelManager &manager, SSHHost *host, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_host(host), m_form(EditorStyle::formLayout()),
      m_hostname(new QLineEdit(this)), m_portColon(new QLabel(u":"_s, this)),
      m_port(new NumberField(1, 65535, this)), m_alias(new QCheckBox(tr("Use SSH config alias"), this)),
      m_username(new QLineEdit(this)), m_proxyJump(new QLineEdit(this)),
      m_table(new ForwardingTable(manager, &host->forwardingRules, this)),
      m_add(iconButton(u"plus"_s, tr("Add rule"), this)),
      m_remove(iconButton(u"minus"_s, tr("Remove rule"), this)), m_conflicts(new QWidget(this)),
      m_conflictLayout(new QVBoxLayout(m_conflicts)),
      m_noSession(new QCheckBox(tr("Do not request session on the remote system (recommend)"), this)),
      m_connectOnStartup(new QCheckBox(tr("Connect on startup"), this))
{
    setObjectName(u"generalTabView"_s);
    setLayout(m_form);

    // Host: name or address, ":" and the port; one field for an alias.
    m_hostname->setObjectName(u"hostnameField"_s);
    m_port->setObjectName(u"portField"_s);
    m_port->setAccessibleName(tr("Port"));
    // 64 px wide, enough for a five-digit port.
    m_port->setFixedWidth(64);
    auto *hostFields = new QHBoxLayout;
    hostFields->setContentsMargins(0, 0, 0, 0);
    hostFields->setSpacing(4);
    hostFields->addWidget(m_hostname, 1);
    hostFields->addWidget(m_portColon);
    hostFields->addWidget(m_port);

    // The alias switch and its caption sit under the host fields, in the control column: a
    // row of their own would be sized by the caption's unwrapped height and leave a gap.
    m_alias->setObjectName(u"aliasToggle"_s);
    QFont aliasFont = m_alias->font();
    // Scales the default size by 12/13; for example, 13 pt becomes 12 pt.
    aliasFont.setPointSizeF(aliasFont.pointSizeF() * 12.0 / 13.0);
    m_alias->setFont(aliasFont);
    auto *hostBox = new QWidget(this);
    auto *hostLayout = new QVBoxLayout(hostBox);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(3);
    hostLayout->addLayout(hostFields);
    // This spacing plus the layout's 3 px spacing puts 10 px between the host fields and the alias
    // switch.
    hostLayout->addSpacing(7);
    hostLayout->addWidget(m_alias);
    hostLayout->addWidget(EditorStyle::caption(
        tr("Pass host as-is to SSH — port, user, identity, ProxyJump, etc. come from ~/.ssh/config"),
        hostBox));
    QLabel *hostLabel = EditorStyle::formLabel(tr("Host"), m_hostname, this);
    // Fixing the label to one line-edit height keeps it level with the host fields rather than
    // centred on the taller box holding the switch and caption.
    hostLabel->setFixedHeight(m_hostname->sizeHint().height());
    m_form->addRow(hostLabel, hostBox);

    m_username->setObjectName(u"usernameField"_s);
    m_username->setPlaceholderText(tr("Login name"));
    m_form->addRow(EditorStyle::formLabel(tr("User"), m_username, this), m_username);

    m_proxyJump->setObjectName(u"proxyJumpField"_s);
    m_proxyJump->setPlaceholderText(u"user@jump.example.com:22"_s);
    // The box, not the line edit, is this row's field widget, so showAliasMode hides the row
    // through m_proxyJumpBox.
    m_proxyJumpBox = EditorStyle::withCaption(m_proxyJump, tr("Passed as -J to ssh. Leave empty for direct connection."),
                                 this);
    m_form->addRow(EditorStyle::formLabel(tr("Jump Host"), m_proxyJump, this), m_proxyJumpBox);

    // Forwarding: the table, the add/remove buttons with the colour legend, the conflicts.
    m_add->setObjectName(u"addRuleButton"_s);
    m_remove->setObjectName(u"removeRuleButton"_s);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(2);
    buttonRow->addWidget(m_add);
    buttonRow->addWidget(m_remove);
    buttonRow->addSpacing(12);
    auto *legend = new QWidget(this);
    legend->setObjectName(u"legend"_s);
    auto *legendLayout = new QHBoxLayout(legend);
    legendLayout->setContentsMargins(0, 0, 0, 0);
    legendLayout->setSpacing(14);
    legendLayout->addWidget(new LegendDot(EditorStyle::bindGreen(), tr("This Computer"), legend));
    legendLayout->addWidget(new LegendDot(EditorStyle::remoteAmber(), tr("Remote Side"), legend));
    legendLayout->addWidget(new LegendDot(EditorStyle::targetBlue(), tr("Target Host"), legend));
    buttonRow->addWidget(legend);
    buttonRow->addStretch(1);

    m_conflicts->setObjectName(u"conflictLines"_s);
    m_conflictLayout->setContentsMargins(0, 0, 0, 0);
    m_conflictLayout->setSpacing(2);
    // Hidden until showConflicts has at least one line.
    m_conflicts->hide();

    auto *forwarding = new QWidget(this);
    auto *forwardingLayout = new QVBoxLayout(forwarding);
    forwardingLayout->setContentsMargins(0, 0, 0, 0);
    forwardingLayout->setSpacing(4);
    forwardingLayout->addWidget(m_table);
    forwardingLayout->addLayout(buttonRow);
    forwardingLayout->addWidget(m_conflicts);
    auto *forwardingLabel = EditorStyle::formLabel(tr("Forwarding"), m_add, this);
    // Top alignment keeps the label beside the first row of the tall table instead of its vertical
    // middle.
    forwardingLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_form->addRow(forwardingLabel, forwarding);

    // Session.
    m_noSession->setObjectName(u"noSessionToggle"_s);
    m_connectOnStartup->setObjectName(u"connectOnStartupToggle"_s);
    auto *session = new QWidget(this);
    auto *sessionLayout = new QVBoxLayout(session);
    sessionLayout->setContentsMargins(0, 0, 0, 0);
    sessionLayout->setSpacing(3);
    sessionLayout->addWidget(m_noSession);
    sessionLayout->addWidget(EditorStyle::caption(
        tr("Corresponds to ssh command option -N, this is useful for just forwarding ports."), session));
    sessionLayout->addSpacing(4);
    sessionLayout->addWidget(m_connectOnStartup);
    m_form->addRow(EditorStyle::formLabel(tr("Session"), m_noSession, this), session);

    // The controls are filled before the handlers are connected. textEdited and clicked fire only
    // on user actions in any case, so setText and setChecked in reload never write back into the
    // host.
    reload();

    connect(m_hostname, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_host->hostname = text;
        Q_EMIT edited();
    });
    connect(m_port, &NumberField::valueEdited, this, [this](qint64 port) {
        m_host->port = port;
        Q_EMIT edited();
    });
    // The host is updated first because showAliasMode reads the mode from the host, not from the
    // checkbox.
    connect(m_alias, &QCheckBox::clicked, this, [this](bool on) {
        m_host->useSSHConfigAlias = on;
        showAliasMode();
        Q_EMIT edited();
    });
    connect(m_username, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_host->username = text;
        Q_EMIT edited();
    });
    connect(m_proxyJump, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_host->proxyJump = text;
        Q_EMIT edited();
    });
    // A rule edit can change ports, so the conflict lines are recomputed before edited is emitted.
    connect(m_table, &ForwardingTable::edited, this, [this] {
        refreshConflicts();
        Q_EMIT edited();
    });
    connect(m_table, &ForwardingTable::selectionChanged, this,
            [this] { m_remove->setEnabled(m_table->selectedID().has_value()); });
    // The table built its rows in its own constructor, before this connection existed, so the
    // chain is ordered once here as well.
    connect(m_table, &ForwardingTable::rowsRebuilt, this, &GeneralTabView::orderFocusChain);
    orderFocusChain();
    // Add and remove act on the table directly. Their effects reach this view through the table's
    // edited, selectionChanged and rowsRebuilt signals.
    connect(m_add, &QToolButton::clicked, m_table, &ForwardingTable::addRule);
    connect(m_remove, &QToolButton::clicked, m_table, &ForwardingTable::removeSelectedRule);
    connect(m_noSession, &QCheckBox::clicked, this, [this](bool on) {
        m_host->noSessionRequest = on;
        Q_EMIT edited();
    });
    connect(m_connectOnStartup, &QCheckBox::clicked, this, [this](bool on) {
        m_host->connectOnStartup = on;
        Q_EMIT edited();
    });
}

void GeneralTabView::reload()
{
    setTextIfChanged(m_hostname, m_host->hostname);
    m_port->setValue(m_host->port);
    m_alias->setChecked(m_host->useSSHConfigAlias);
    setTextIfChanged(m_username, m_host->username);
    setTextIfChanged(m_proxyJump, m_host->proxyJump);
    m_noSession->setChecked(m_host->noSessionRequest);
    m_connectOnStartup->setChecked(m_host->connectOnStartup);
    showAliasMode();
    m_table->reload();
    // This is set here as well because a selection that stays the same emits no selectionChanged.
    m_remove->setEnabled(m_table->selectedID().has_value());
    refreshConflicts();
}

void GeneralTabView::orderFocusChain()
{
    // Rows are created after the rest of the form; put them back between the jump host and the
    // add button for Tab and Shift+Tab.
    QList<QWidget *> chain = {m_hostname, m_port, m_alias, m_username, m_proxyJump};
    chain += m_table->focusChain();
    chain += {m_add, m_remove, m_noSession, m_connectOnStartup};
    // Links each neighbouring pair. For example, hostname to port, port to alias, and so on
    // through the table's controls to connectOnStartup.
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void GeneralTabView::showAliasMode()
{
    // Alias mode leaves port, user and jump host to ~/.ssh/config; the values stay in the host.
    const bool alias = m_host->useSSHConfigAlias;
    // Only the placeholder changes; the hostname field holds either a hostname or an alias.
    m_hostname->setPlaceholderText(alias ? tr("SSH config alias, e.g. f") : tr("IP address or hostname"));
    m_portColon->setVisible(!alias);
    m_port->setVisible(!alias);
    // setRowVisible hides the label together with its field.
    m_form->setRowVisible(m_username, !alias);
    m_form->setRowVisible(m_proxyJumpBox, !alias);
}

QString GeneralTabView::conflictText(const TunnelManager::PortConflict &conflict, const QString &hostName)
{
    // A conflict is worded as within this host whenever the other host's name equals this host's
    // name.
    if (conflict.otherHostName == hostName)
        return tr("Port %1 is used by two rules on this host").arg(conflict.port);
    // The two-argument arg fills %1 and %2 in one pass, so a host name containing "%1" is not
    // substituted again.
    return tr("Port %1 conflicts with \"%2\"").arg(QString::number(conflict.port), conflict.otherHostName);
}

void GeneralTabView::refreshConflicts()
{
    QStringList lines;
    for (const TunnelManager::PortConflict &conflict : m_manager.portConflicts(*m_host))
        lines.append(conflictText(conflict, m_host->name));
    // An unchanged list of lines leaves the existing widgets alone, so frequent refreshes do not
    // rebuild them.
    if (lines != m_conflictLines)
        showConflicts(lines);
}

void GeneralTabView::showConflicts(const QStringList &lines)
{
    m_conflictLines = lines;
    // takeAt(0) returns null once the layout is empty. Each line widget and its layout item are
    // deleted along the way.
    while (QLayoutItem *item = m_conflictLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor orange = EditorStyle::warningOrange(this);
    for (const QString &text : lines) {
        auto *line = new QWidget(m_conflicts);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto *icon = new QLabel(line);
        auto *label = new QLabel(text, line);
        label->setObjectName(u"conflictLine"_s);
        EditorStyle::useCaptionFont(label);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, orange);
        label->setPalette(palette);
        // The icon is sized to the caption font's pixel size; for example, an 11 px font gives an
        // 11×11 pixmap.
        const int size = QFontInfo(label->font()).pixelSize();
        icon->setPixmap(SymbolIcon::icon(u"exclamationmark.triangle.fill"_s).pixmap(size, size));
        layout->addWidget(icon);
        layout->addWidget(label, 1);
        m_conflictLayout->addWidget(line);
        // Shown explicitly so a line added to an already visible container appears at once.
        line->show();
    }
    // The container shows only while there is at least one conflict.
    m_conflicts->setVisible(!lines.isEmpty());
}
