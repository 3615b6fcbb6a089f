/*
 * A small form for a host's name, host name and password. setHost loads a host into a private copy
 * and into the fields. Each user edit of name or host name writes into that copy and emits
 * hostEdited with the whole host. Password edits go out separately through passwordEdited and mark
 * the password as typed. setPassword and setPasswordUnavailable clear that mark, so passwordTyped
 * reports only typing since the last load.
 */
#include "ui/shell/PlaceholderHostEditor.h"

#include <QFormLayout>
#include <QLineEdit>

using namespace Qt::StringLiterals;

PlaceholderHostEditor::PlaceholderHostEditor(TunnelManager &, QWidget *parent) : QWidget(parent)
{
    auto *form = new QFormLayout(this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(u"name"_s);
    m_name->setPlaceholderText(u"Name"_s);
    m_hostname = new QLineEdit(this);
    m_hostname->setObjectName(u"hostname"_s);
    m_hostname->setPlaceholderText(u"IP address or hostname"_s);
    m_password = new QLineEdit(this);
    m_password->setObjectName(u"password"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(u"Password"_s);
    form->addRow(u"Name"_s, m_name);
    form->addRow(u"Host"_s, m_hostname);
    form->addRow(u"Password"_s, m_password);
    // textEdited fires only on user input, so the setText calls in setHost do not echo back as
    // hostEdited.
    QObject::connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_host.name = text;
        Q_EMIT hostEdited(m_host);
    });
    QObject::connect(m_hostname, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_host.hostname = text;
        Q_EMIT hostEdited(m_host);
    });
    // The password is never stored in m_host; callers get it from this signal or from password().
    QObject::connect(m_password, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_passwordTyped = true;
        Q_EMIT passwordEdited(text);
    });
}

void PlaceholderHostEditor::setHost(const SSHHost &host)
{
    m_host = host;
    m_name->setText(host.name);
    m_hostname->setText(host.hostname);
}

void PlaceholderHostEditor::setPassword(const QString &password)
{
    m_password->setText(password);
    // Puts back the normal placeholder, which setPasswordUnavailable may have replaced with a
    // reason.
    m_password->setPlaceholderText(u"Password"_s);
    m_passwordTyped = false;
}

QString PlaceholderHostEditor::password() const
{
    return m_password->text();
}

void PlaceholderHostEditor::setPasswordUnavailable(const QString &reason)
{
    // Placeholder text shows only while the field is empty, so the field is cleared before the
    // reason is set.
    m_password->clear();
    m_password->setPlaceholderText(reason);
    m_passwordTyped = false;
}
