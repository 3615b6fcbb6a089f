/*
 * Builds the Connection tab: a two-button segmented picker for the authentication method, then an
 * identity file row and a password row, only one of which is visible at a time. The method and
 * identity path go straight into the bound SSHHost and are reported by edited(); the password
 * never touches the host and leaves through passwordEdited() for the caller to store. reload(),
 * setPassword() and setPasswordUnavailable() change the fields without emitting, because the
 * connections use textEdited and clicked, which fire only for user actions.
 */
#include "ConnectionTabView.h"

#include "EditorStyle.h"
#include "IdentityFileChooser.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Checkable so the group can keep one pressed; autoDefault off so the button does not become the
// default that Return presses when the tab sits in a dialog.
QPushButton *segment(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setAutoDefault(false);
    return button;
}

} // namespace

ConnectionTabView::ConnectionTabView(SSHHost *host, QWidget *parent)
    : QWidget(parent), m_host(host), m_form(EditorStyle::formLayout()),
      m_keyButton(segment(authMethodText(AuthMethod::Key), this)),
      m_passwordButton(segment(authMethodText(AuthMethod::Password), this)),
      m_identityFile(new QLineEdit(this)), m_choose(new QPushButton(tr("Choose…"), this)),
      m_password(new QLineEdit(this))
{
    setObjectName(u"connectionTabView"_s);
    setLayout(m_form);

    // A segmented picker: two exclusive buttons side by side, at most 240 wide.
    m_keyButton->setObjectName(u"authKeyButton"_s);
    m_passwordButton->setObjectName(u"authPasswordButton"_s);
    // A QButtonGroup is exclusive by default: checking one button unchecks the other.
    auto *group = new QButtonGroup(this);
    group->addButton(m_keyButton);
    group->addButton(m_passwordButton);
    auto *picker = new QWidget(this);
    picker->setObjectName(u"authPicker"_s);
    picker->setMaximumWidth(240);
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    // No spacing, so the two buttons touch and read as one control.
    pickerLayout->setSpacing(0);
    pickerLayout->addWidget(m_keyButton);
    pickerLayout->addWidget(m_passwordButton);
    auto *pickerRow = new QHBoxLayout;
    // The picker grows up to its 240-pixel maximum; the trailing stretch takes any width beyond
    // that, keeping it at the left.
    pickerRow->addWidget(picker, 1);
    pickerRow->addStretch(0);
    m_form->addRow(EditorStyle::formLabel(tr("Authentication"), m_keyButton, this), pickerRow);

    m_identityFile->setObjectName(u"identityFileField"_s);
    m_identityFile->setPlaceholderText(u"~/.ssh/id_rsa"_s);
    m_identityFile->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_choose->setObjectName(u"chooseIdentityButton"_s);
    m_choose->setAutoDefault(false);
    auto *identityRow = new QWidget(this);
    auto *identityLayout = new QHBoxLayout(identityRow);
    identityLayout->setContentsMargins(0, 0, 0, 0);
    identityLayout->setSpacing(6);
    identityLayout->addWidget(m_identityFile, 1);
    identityLayout->addWidget(m_choose);
    m_identityBox = EditorStyle::withCaption(
        identityRow, tr("Leave empty to use ssh-agent or the default key."), this);
    // The row is added with the box as its field, so setRowVisible on the box later hides the
    // whole row, label included.
    m_form->addRow(EditorStyle::formLabel(tr("Identity File"), m_identityFile, this), m_identityBox);

    m_password->setObjectName(u"passwordField"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("Password"));
    m_passwordBox = EditorStyle::withCaption(m_password, tr("Password is stored in the system keyring."), this);
    m_form->addRow(EditorStyle::formLabel(tr("Password"), m_password, this), m_passwordBox);

    reload();

    connect(m_keyButton, &QPushButton::clicked, this, [this] { setAuthMethod(AuthMethod::Key); });
    connect(m_passwordButton, &QPushButton::clicked, this,
            [this] { setAuthMethod(AuthMethod::Password); });
    // textEdited, unlike textChanged, ignores setText, so reload() does not write the host back
    // into itself.
    connect(m_identityFile, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_host->identityFile = text;
        Q_EMIT edited();
    });
    connect(m_choose, &QPushButton::clicked, this, &ConnectionTabView::chooseIdentityFile);
    connect(m_password, &QLineEdit::textEdited, this, &ConnectionTabView::passwordEdited);
}

void ConnectionTabView::reload()
{
    // Setting equal text would still move the cursor to the end of a field being edited.
    if (m_identityFile->text() != m_host->identityFile)
        m_identityFile->setText(m_host->identityFile);
    showAuthMethod();
}

void ConnectionTabView::setPassword(const QString &password)
{
    // Undoes the placeholder and tooltip that setPasswordUnavailable() may have left.
    m_password->setPlaceholderText(tr("Password"));
    m_password->setToolTip({});
    if (m_password->text() != password)
        m_password->setText(password);
}

void ConnectionTabView::setPasswordUnavailable(const QString &reason)
{
    // An empty field shows its placeholder, which now carries the reason.
    m_password->clear();
    m_password->setPlaceholderText(reason);
    m_password->setToolTip(reason);
}

void ConnectionTabView::setAuthMethod(AuthMethod method)
{
    // Clicking the button that is already pressed changes nothing and emits nothing.
    if (m_host->authMethod == method)
        return;
    // The identity path and the password both stay; the method decides which one is used.
    m_host->authMethod = method;
    showAuthMethod();
    Q_EMIT edited();
}

void ConnectionTabView::showAuthMethod()
{
    const bool key = m_host->authMethod == AuthMethod::Key;
    m_keyButton->setChecked(key);
    m_passwordButton->setChecked(!key);
    // Hides the whole form row, label and caption included; the hidden value stays in the host.
    m_form->setRowVisible(m_identityBox, key);
    m_form->setRowVisible(m_passwordBox, !key);
}

void ConnectionTabView::chooseIdentityFile()
{
    const std::optional<QString> path = IdentityFileChooser::choose(this);
    // A cancelled chooser or the same path again counts as no edit.
    if (!path || *path == m_host->identityFile)
        return;
    m_host->identityFile = *path;
    // setText does not fire textEdited, so the host is written once, above, and edited() is
    // emitted once.
    m_identityFile->setText(*path);
    Q_EMIT edited();
}
