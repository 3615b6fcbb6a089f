/*
 * A modal dialog around a HostEditor that starts with a default SSHHost and an empty password.
 * Each hostEdited signal re-checks whether Create is enabled. Create emits created with the
 * editor's current host and password and then accepts; Cancel rejects. The dialog keeps no copies
 * of its own and reads its results from the editor.
 */
#include "NewHostSheet.h"

#include "HostEditor.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

NewHostSheet::NewHostSheet(TunnelManager &manager, QWidget *parent)
    : QDialog(parent), m_editor(new HostEditor(manager, this)),
      m_cancel(new QPushButton(tr("Cancel"), this)), m_create(new QPushButton(tr("Create"), this))
{
    setObjectName(u"newHostSheet"_s);
    setWindowTitle(tr("New Tunnel"));
    setModal(true);
    resize(680, 540);

    // A fresh host with every default: a new id, "Unnamed", port 22, key authentication.
    m_editor->setHost(SSHHost());
    m_editor->setPassword(QString());

    m_cancel->setObjectName(u"cancelButton"_s);
    // A focused auto-default button becomes the dialog's default, so without this Return would
    // press Cancel whenever it had focus.
    m_cancel->setAutoDefault(false);
    m_create->setObjectName(u"createButton"_s);
    // Return presses Create (while it is enabled); Escape rejects the dialog, i.e. Cancel.
    m_create->setDefault(true);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 8, 16, 12);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_editor, 1);
    layout->addWidget(divider);
    layout->addLayout(buttons);

    // Sets the starting enabled state; after this, only the hostEdited connection below updates
    // it.
    updateCreateButton();
    connect(m_editor, &HostEditor::hostEdited, this, &NewHostSheet::updateCreateButton);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &NewHostSheet::create);
}

SSHHost NewHostSheet::host() const
{
    return m_editor->host();
}

QString NewHostSheet::password() const
{
    return m_editor->password();
}

void NewHostSheet::updateCreateButton()
{
    // A host without a server cannot connect; spaces alone are no server either.
    m_create->setEnabled(!m_editor->host().hostname.trimmed().isEmpty());
}

void NewHostSheet::create()
{
    // Checks again here, so created is never emitted for a host whose hostname is blank or only
    // spaces.
    if (!m_create->isEnabled())
        return;
    // created is emitted before accept() closes the dialog, so its receivers still see the editor
    // as it is.
    Q_EMIT created(m_editor->host(), m_editor->password());
    accept();
}
