#include "HostEditor.h"

#include "AdvancedTabView.h"
#include "ConnectionTabView.h"
#include "EditorStyle.h"
#include "ForwardingTable.h"
#include "GeneralTabView.h"
#include "manager/TunnelManager.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

void setTextIfChanged(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

// Each tab scrolls on its own, so a short tab is not stretched to the tallest one.
QScrollArea *scrolling(QWidget *page, const QString &objectName)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Narrower than the form's minimum, the pane scrolls sideways rather than cutting controls off.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(page);
    layout->addStretch(1);
    scroll->setWidget(holder);
    // The scroll area paints the window colour, like the rest of the pane.
    scroll->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    return scroll;
}

} // namespace

HostEditor::HostEditor(TunnelManager &manager, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_name(new QLineEdit(this)), m_tags(new QLineEdit(this)),
      m_tabs(new QTabBar(this)), m_stack(new QStackedWidget(this)),
      m_general(new GeneralTabView(manager, &m_host)), m_connection(new ConnectionTabView(&m_host)),
      m_advanced(new AdvancedTabView(&m_host))
{
    setObjectName(u"hostEditor"_s);

    // Header: the name large and borderless, the tags small and secondary.
    m_name->setObjectName(u"nameField"_s);
    m_name->setPlaceholderText(tr("Name"));
    m_name->setAccessibleName(tr("Name"));
    m_name->setFrame(false);
    QFont title = m_name->font();
    title.setPointSizeF(title.pointSizeF() * 17.0 / 13.0);
    title.setWeight(QFont::Medium);
    m_name->setFont(title);
    QPalette namePalette = m_name->palette();
    namePalette.setColor(QPalette::Base, Qt::transparent);
    m_name->setPalette(namePalette);

    m_tags->setObjectName(u"tagsField"_s);
    m_tags->setPlaceholderText(tr("Tags"));
    m_tags->setAccessibleName(tr("Tags"));
    m_tags->setMaximumWidth(360);
    EditorStyle::useCaptionFont(m_tags);
    QPalette tagsPalette = m_tags->palette();
    const QColor text = tagsPalette.color(QPalette::Text);
    const QColor base = tagsPalette.color(QPalette::Base);
    // Secondary: two thirds of the way from the field's background to its text colour.
    tagsPalette.setColor(QPalette::Text,
                         QColor::fromRgbF(base.redF() + (text.redF() - base.redF()) * 0.68f,
                                          base.greenF() + (text.greenF() - base.greenF()) * 0.68f,
                                          base.blueF() + (text.blueF() - base.blueF()) * 0.68f));
    m_tags->setPalette(tagsPalette);

    // The segmented picker and the tabs under it.
    m_tabs->setObjectName(u"tabPicker"_s);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    m_tabs->addTab(tr("General"));
    m_tabs->addTab(tr("Connection"));
    m_tabs->addTab(tr("Advanced"));
    m_stack->setObjectName(u"tabStack"_s);
    m_stack->addWidget(scrolling(m_general, u"generalTab"_s));
    m_stack->addWidget(scrolling(m_connection, u"connectionTab"_s));
    m_stack->addWidget(scrolling(m_advanced, u"advancedTab"_s));

    auto *header = new QVBoxLayout;
    header->setContentsMargins(16, 12, 16, 4);
    header->setSpacing(4);
    header->addWidget(m_name);
    header->addWidget(m_tags);
    auto *picker = new QHBoxLayout;
    picker->setContentsMargins(16, 4, 16, 0);
    picker->addStretch(1);
    picker->addWidget(m_tabs);
    picker->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(header);
    layout->addLayout(picker);
    layout->addWidget(m_stack, 1);

    setTabOrder(m_name, m_tags);
    setTabOrder(m_tags, m_tabs);

    showHeader();

    connect(m_tabs, &QTabBar::currentChanged, m_stack, &QStackedWidget::setCurrentIndex);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &name) {
        m_host.name = name;
        // A conflict names this host when its name matches: the wording follows the name.
        m_general->refreshConflicts();
        Q_EMIT hostEdited(m_host);
    });
    connect(m_tags, &QLineEdit::textEdited, this, [this](const QString &tags) {
        m_host.tags = tags;
        Q_EMIT hostEdited(m_host);
    });
    connect(m_general, &GeneralTabView::edited, this, [this] { Q_EMIT hostEdited(m_host); });
    connect(m_connection, &ConnectionTabView::edited, this, [this] { Q_EMIT hostEdited(m_host); });
    connect(m_advanced, &AdvancedTabView::edited, this, [this] { Q_EMIT hostEdited(m_host); });
    connect(m_connection, &ConnectionTabView::passwordEdited, this, [this](const QString &password) {
        m_password = password;
        m_passwordTyped = true;
        Q_EMIT passwordEdited(password);
    });
    connect(&m_manager, &TunnelManager::hostsChanged, this, &HostEditor::onHostsChanged);
}

void HostEditor::setHost(const SSHHost &host)
{
    // Another host starts without a selected rule; the same host keeps it while the rule exists.
    if (host.id != m_host.id)
        m_general->forwardingTable()->setSelectedID(std::nullopt);
    m_host = host;
    showHeader();
    m_general->reload();
    m_connection->reload();
    m_advanced->reload();
}

void HostEditor::showHeader()
{
    setTextIfChanged(m_name, m_host.name);
    setTextIfChanged(m_tags, m_host.tags);
}

void HostEditor::setPassword(const QString &password)
{
    m_password = password;
    m_passwordTyped = false;
    m_connection->setPassword(password);
}

void HostEditor::setPasswordUnavailable(const QString &reason)
{
    m_password.clear();
    m_passwordTyped = false;
    m_connection->setPasswordUnavailable(reason);
}

int HostEditor::currentTab() const
{
    return m_tabs->currentIndex();
}

void HostEditor::setCurrentTab(int tab)
{
    if (tab >= 0 && tab < m_tabs->count())
        m_tabs->setCurrentIndex(tab);
}

void HostEditor::onHostsChanged()
{
    // Each keystroke in the detail pane changes the live list once; refresh the conflict lines
    // once per turn of the event loop, however many changes arrive in it.
    if (m_conflictRefreshQueued)
        return;
    m_conflictRefreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_conflictRefreshQueued = false;
        m_general->refreshConflicts();
    });
}
