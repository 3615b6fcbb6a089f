/*
 * Builds the detail pane for one host and keeps it in step with the TunnelManager. Each editor
 * change goes into the manager's in-memory host at once. m_savedHost and m_savedPassword hold the
 * last loaded or saved state, and isDirty compares against them to enable Save. The password
 * arrives later from readPassword; m_passwordKnown and passwordTyped then decide whether Save may
 * overwrite the stored one. Manager signals for this id refresh the editor, the footer and Save,
 * and a 30-second timer refreshes the footer.
 */
#include "ui/shell/HostDetailView.h"

#include "manager/TunnelManager.h"
#include "ui/shell/HostStatus.h"
#include "ui/shell/SymbolIcon.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HostDetailView::HostDetailView(TunnelManager &manager, const QUuid &id, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_id(id)
{
    setObjectName(u"hostDetail"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_editor = new DetailEditor(m_manager, this);
    m_editor->setObjectName(u"hostEditor"_s);
    layout->addWidget(m_editor, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 8, 16, 8);
    footer->setSpacing(8);
    m_dot = new QLabel(this);
    m_dot->setObjectName(u"statusDot"_s);
    m_dot->setFixedSize(10, 10);
    footer->addWidget(m_dot);
    m_statusText = new QLabel(this);
    m_statusText->setObjectName(u"statusText"_s);
    QFont caption = m_statusText->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    m_statusText->setFont(caption);
    m_statusText->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(m_statusText, 1);

    // Makes an auto-raised footer button with a symbol icon. Buttons join the footer in call
    // order, so the two icon buttons sit before Save and the toggle.
    auto iconButton = [this, footer](const QString &symbol, const QString &name, const QString &tip) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setIcon(SymbolIcon::icon(symbol));
        button->setAutoRaise(true);
        button->setToolTip(tip);
        footer->addWidget(button);
        return button;
    };
    QObject::connect(iconButton(u"clipboard"_s, u"copyCommand"_s, u"Copy SSH command to clipboard"_s),
                     &QToolButton::clicked, this, [this] {
        // The host is looked up at click time, so a host removed meanwhile makes the button do
        // nothing.
        if (auto host = m_manager.host(m_id)) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(m_manager.sshCommand(*host));
        }
    });
    QObject::connect(iconButton(u"doc.text"_s, u"openLog"_s, u"Open log"_s), &QToolButton::clicked, this, [this] {
        if (auto host = m_manager.host(m_id))
            QDesktopServices::openUrl(QUrl::fromLocalFile(m_manager.logFilePath(*host)));
    });

    m_save = new QPushButton(u"Save"_s, this);
    m_save->setObjectName(u"saveButton"_s);
    m_save->setShortcut(QKeySequence::Save);
    m_save->setDefault(true);
    footer->addWidget(m_save);
    m_toggle = new QPushButton(this);
    m_toggle->setObjectName(u"toggleButton"_s);
    footer->addWidget(m_toggle);
    layout->addLayout(footer);

    // Load: the host as it is now, and its stored password once the keyring answers.
    if (auto host = m_manager.host(m_id)) {
        m_editor->setHost(*host);
        // When the host is missing, m_savedHost stays empty, and isDirty then reports dirty from
        // the start.
        m_savedHost = *host;
    }
    // The answer can arrive after construction. Each outcome sets the editor field and the
    // saved-password baseline, and then Save's enabled state is worked out again.
    m_manager.readPassword(m_id, this, [this](const KeychainStore::Read &read) {
        // Typing wins over an answer that arrives late.
        if (m_editor->passwordTyped())
            return;
        switch (read.outcome) {
        case KeychainStore::Read::Found:
            m_editor->setPassword(read.password);
            m_savedPassword = read.password;
            m_passwordKnown = true;
            break;
        // No stored password counts as known and empty. Typing one then makes the view dirty, and
        // Save writes it.
        case KeychainStore::Read::Missing:
            m_editor->setPassword(QString());
            m_savedPassword.clear();
            m_passwordKnown = true;
            break;
        case KeychainStore::Read::Failed:
            // The field stays empty and says why; Save then leaves the stored password alone.
            m_editor->setPasswordUnavailable(u"The password could not be read from the system keyring"_s
                                             + (read.error.isEmpty() ? QString() : u": "_s + read.error));
            m_savedPassword.clear();
            m_passwordKnown = false;
            break;
        }
        updateSaveButton();
    });

    QObject::connect(m_editor, &DetailEditor::hostEdited, this, &HostDetailView::onHostEdited);
    QObject::connect(m_editor, &DetailEditor::passwordEdited, this, &HostDetailView::updateSaveButton);
    QObject::connect(&m_manager, &TunnelManager::hostChanged, this, &HostDetailView::onManagerHostChanged);
    // A reset of the whole list is handled like a change to this host, so the editor reloads from
    // the new list.
    QObject::connect(&m_manager, &TunnelManager::hostsReset, this, [this] { onManagerHostChanged(m_id); });
    QObject::connect(&m_manager, &TunnelManager::statusChanged, this, [this](const QUuid &changed) {
        if (changed == m_id)
            updateFooter();
    });
    QObject::connect(m_save, &QPushButton::clicked, this, &HostDetailView::save);
    QObject::connect(m_toggle, &QPushButton::clicked, this, [this] {
        // Connecting uses the host as it is in memory, saved or not.
        if (auto host = m_manager.host(m_id))
            m_manager.toggle(*host);
    });

    m_tick = new QTimer(this);
    // 30'000 ms: the uptime in the footer text advances every 30 seconds even when no status
    // changes.
    m_tick->setInterval(30'000);
    QObject::connect(m_tick, &QTimer::timeout, this, &HostDetailView::updateFooter);
    m_tick->start();

    updateFooter();
    updateSaveButton();
}

bool HostDetailView::passwordWritable() const
{
    // While the keyring read is pending or has failed, only a password the user typed may be
    // written, so an empty field never replaces an unknown stored password.
    return m_passwordKnown || m_editor->passwordTyped();
}

bool HostDetailView::isDirty() const
{
    const auto current = m_manager.host(m_id);
    // The view is dirty when there was no host at load time, or when the in-memory host differs
    // from the last saved copy. A host that has disappeared since is not compared.
    if (!m_savedHost || (current && *current != *m_savedHost))
        return true;
    // Password differences count only when the password may be written. After a failed read, an
    // untouched empty field therefore leaves the view clean.
    return passwordWritable() && m_editor->password() != m_savedPassword;
}

void HostDetailView::onHostEdited(const SSHHost &host)
{
    // The editor's copy is given this view's id, so updateHost targets the right entry.
    SSHHost edited = host;
    edited.id = m_id;
    // A host deleted meanwhile stays deleted: the edit is dropped, not added back.
    m_manager.updateHost(edited);
    updateFooter();
    updateSaveButton();
}

void HostDetailView::onManagerHostChanged(const QUuid &id)
{
    if (id != m_id)
        return;
    const auto host = m_manager.host(m_id);
    // The editor is reloaded only when the manager's host differs from what the editor shows. The
    // echo of this view's own updateHost therefore does not reset the editor while the user is
    // typing.
    if (host && *host != m_editor->host())
        m_editor->setHost(*host); // changed elsewhere (sync, import)
    updateFooter();
    updateSaveButton();
}

void HostDetailView::save()
{
    const auto host = m_manager.host(m_id);
    if (!host)
        return;
    m_manager.save();
    // A password that could not be read is only replaced by one the user typed.
    if (passwordWritable()) {
        m_manager.savePassword(m_id, m_editor->password());
        m_savedPassword = m_editor->password();
        m_passwordKnown = true;
    }
    // The new baseline is the in-memory host read before saving, so isDirty turns false until the
    // next edit.
    m_savedHost = *host;
    updateSaveButton();
}

void HostDetailView::updateFooter()
{
    const ConnectionStatus status = m_manager.status(m_id);
    m_dot->setPixmap(HostStatus::dot(HostStatus::color(status), 8, 10).pixmap(10, 10));
    m_statusText->setText(HostStatus::text(m_manager, m_id));
    const auto host = m_manager.host(m_id);
    // A missing host counts as inactive, so the button reads Connect.
    const bool active = host && m_manager.isActive(*host);
    m_toggle->setText(active ? u"Disconnect"_s : u"Connect"_s);
    QPalette palette = m_toggle->palette();
    // Disconnect is drawn in red, and Connect takes the window palette's highlight colour.
    palette.setColor(QPalette::ButtonText, active ? QColor(0xD7, 0x26, 0x1E) : this->palette().color(QPalette::Highlight));
    m_toggle->setPalette(palette);
}

void HostDetailView::updateSaveButton()
{
    m_save->setEnabled(isDirty());
}
