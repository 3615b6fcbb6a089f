/*
 * Builds the Advanced tab as a form of three numeric option fields, two check boxes and a
 * multi-line editor for extra options, all bound to one SSHHost through a pointer. The constructor
 * lays out the rows, calls reload() to fill them from the host, and only then connects the edit
 * signals, so the first fill writes nothing back. Each user edit writes its value straight into
 * the host and emits edited(). The text editor also reports programmatic changes, so m_loading
 * silences it while reload() replaces its text.
 */
#include "AdvancedTabView.h"

#include "EditorStyle.h"
#include "NumberField.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// ssh reads these options as C ints.
constexpr qint64 largestOption = std::numeric_limits<int>::max();

// Every option field accepts 0 up to the largest C int; the fixed 72-pixel width gives the three
// fields the same size.
NumberField *optionField(const QString &objectName, QWidget *parent)
{
    auto *field = new NumberField(0, largestOption, parent);
    field->setObjectName(objectName);
    field->setFixedWidth(72);
    return field;
}

// The trailing stretch keeps the widget at its own width at the left of the field column, instead
// of growing with the form's growing fields.
QHBoxLayout *leftAligned(QWidget *widget)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(widget);
    row->addStretch(1);
    return row;
}

} // namespace

AdvancedTabView::AdvancedTabView(SSHHost *host, QWidget *parent)
    : QWidget(parent), m_host(host), m_aliveInterval(optionField(u"serverAliveIntervalField"_s, this)),
      m_aliveCountMax(optionField(u"serverAliveCountMaxField"_s, this)),
      m_connectTimeout(optionField(u"connectTimeoutField"_s, this)),
      m_compression(new QCheckBox(tr("Enable (-C flag)"), this)),
      m_strictHostKey(new QCheckBox(tr("Strict host key checking"), this)),
      m_customOptions(new QPlainTextEdit(this))
{
    setObjectName(u"advancedTabView"_s);
    QFormLayout *form = EditorStyle::formLayout();
    setLayout(form);

    form->addRow(EditorStyle::formLabel(u"ServerAliveInterval"_s, m_aliveInterval, this),
                 leftAligned(m_aliveInterval));
    form->addRow(EditorStyle::formLabel(u"ServerAliveCountMax"_s, m_aliveCountMax, this),
                 leftAligned(m_aliveCountMax));
    QHBoxLayout *timeoutRow = leftAligned(m_connectTimeout);
    // Index 1 puts the unit label between the field and the stretch, right after the number.
    timeoutRow->insertWidget(1, EditorStyle::secondaryLabel(tr("seconds"), this));
    form->addRow(EditorStyle::formLabel(tr("Connect Timeout"), m_connectTimeout, this), timeoutRow);

    m_compression->setObjectName(u"compressionToggle"_s);
    form->addRow(EditorStyle::formLabel(tr("Compression"), m_compression, this), m_compression);
    m_strictHostKey->setObjectName(u"strictHostKeyToggle"_s);
    form->addRow(EditorStyle::formLabel(tr("Host Key Checking"), m_strictHostKey, this), m_strictHostKey);

    m_customOptions->setObjectName(u"customOptionsEditor"_s);
    m_customOptions->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_customOptions->setFixedHeight(80);
    // Tab moves focus out of the editor instead of typing a tab character into the options.
    m_customOptions->setTabChangesFocus(true);
    // Without wrapping, each line on screen is exactly one option.
    m_customOptions->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_customOptions->setPlaceholderText(
        tr("One SSH -o option per line, e.g. \"Ciphers=aes256-gcm@openssh.com\""));
    QLabel *optionsLabel = EditorStyle::formLabel(tr("Extra Options"), m_customOptions, this);
    // The label sits at the top of the 80-pixel editor instead of its vertical middle, nudged down
    // 4 pixels toward its first line.
    optionsLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    optionsLabel->setContentsMargins(0, 4, 0, 0);
    form->addRow(optionsLabel, m_customOptions);

    reload();

    connect(m_aliveInterval, &NumberField::valueEdited, this, [this](qint64 value) {
        m_host->serverAliveInterval = value;
        Q_EMIT edited();
    });
    connect(m_aliveCountMax, &NumberField::valueEdited, this, [this](qint64 value) {
        m_host->serverAliveCountMax = value;
        Q_EMIT edited();
    });
    connect(m_connectTimeout, &NumberField::valueEdited, this, [this](qint64 value) {
        m_host->connectTimeout = value;
        Q_EMIT edited();
    });
    // clicked fires only on a user click, not on setChecked, so reload() neither writes back nor
    // emits edited().
    connect(m_compression, &QCheckBox::clicked, this, [this](bool on) {
        m_host->compression = on;
        Q_EMIT edited();
    });
    connect(m_strictHostKey, &QCheckBox::clicked, this, [this](bool on) {
        m_host->strictHostKeyChecking = on;
        Q_EMIT edited();
    });
    connect(m_customOptions, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading)
            return;
        m_host->customOptions = m_customOptions->toPlainText();
        Q_EMIT edited();
    });
}

void AdvancedTabView::reload()
{
    m_aliveInterval->setValue(m_host->serverAliveInterval);
    m_aliveCountMax->setValue(m_host->serverAliveCountMax);
    m_connectTimeout->setValue(m_host->connectTimeout);
    m_compression->setChecked(m_host->compression);
    m_strictHostKey->setChecked(m_host->strictHostKeyChecking);
    // Comparing first leaves the editor alone when the text already matches, since setPlainText
    // would also reset its cursor and clear its undo history.
    if (m_customOptions->toPlainText() != m_host->customOptions) {
        m_loading = true;
        m_customOptions->setPlainText(m_host->customOptions);
        m_loading = false;
    }
}
