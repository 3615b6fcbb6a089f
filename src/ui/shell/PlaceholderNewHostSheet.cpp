/*
 * A dialog that collects a name and a host name for a new host. User edits write straight into
 * m_host. Create stays disabled until the host-name field holds text. Accepting emits created with
 * the host and an empty password, then closes the dialog.
 */
#include "ui/shell/PlaceholderNewHostSheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

PlaceholderNewHostSheet::PlaceholderNewHostSheet(TunnelManager &, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(u"New Tunnel"_s);
    resize(680, 540);
    auto *form = new QFormLayout(this);
    // m_host is still default-constructed here, so the name field starts with the default name of
    // SSHHost.
    auto *name = new QLineEdit(m_host.name, this);
    name->setObjectName(u"name"_s);
    auto *hostname = new QLineEdit(this);
    hostname->setObjectName(u"hostname"_s);
    form->addRow(u"Name"_s, name);
    form->addRow(u"Host"_s, hostname);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    QPushButton *create = buttons->addButton(u"Create"_s, QDialogButtonBox::AcceptRole);
    create->setObjectName(u"createButton"_s);
    create->setEnabled(false);
    form->addRow(buttons);
    QObject::connect(name, &QLineEdit::textEdited, this, [this](const QString &text) { m_host.name = text; });
    QObject::connect(hostname, &QLineEdit::textEdited, this, [this, create](const QString &text) {
        m_host.hostname = text;
        // Only the host name gates Create: an empty name is accepted, and clearing the host name
        // disables the button again.
        create->setEnabled(!text.isEmpty());
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // created is emitted before accept, so receivers get the host while the dialog is still open.
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Q_EMIT created(m_host, QString());
        accept();
    });
}
