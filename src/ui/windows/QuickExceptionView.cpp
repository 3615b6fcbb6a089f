/*
 * A small fixed-size window for adding one proxy exception. It holds a host field, an Add button
 * that stays disabled until the field holds something other than spaces and tabs, Cancel, and a
 * button that hands over to the full exceptions editor through the OpenWindow callback. Return in
 * the field and a click on Add both run add(), which trims the text, passes it to the manager's
 * addProxyException, clears the field and closes the window. Escape and Cancel close without
 * adding anything.
 */
#include "ui/windows/QuickExceptionView.h"

#include "manager/TunnelManager.h"
#include "ui/windows/SettingsForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QuickExceptionView::QuickExceptionView(TunnelManager &manager, OpenWindow openWindow, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_openWindow(std::move(openWindow)), m_field(new QLineEdit(this)),
      m_add(new QPushButton(tr("Add"), this))
{
    setWindowTitle(tr("Add Proxy Exception"));
    setObjectName(u"quick-exception"_s);

    auto *heading = new QLabel(tr("Add Proxy Exception"), this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    auto *caption = new QLabel(tr("The matching host will bypass the proxy and connect DIRECT."), this);
    caption->setWordWrap(true);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    caption->setFont(small);
    m_field->setObjectName(u"host"_s);
    m_field->setPlaceholderText(tr("e.g. *.internal.example.com"));
    m_field->setAccessibleName(tr("Host to bypass the proxy"));

    auto *editList = new QPushButton(tr("Edit Full List…"), this);
    editList->setObjectName(u"editFullList"_s);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(u"cancel"_s);
    m_add->setObjectName(u"add"_s);
    m_add->setDefault(true);
    m_add->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(editList);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_add);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(heading);
    column->addWidget(caption);
    column->addWidget(m_field);
    column->addLayout(buttons);

    setFixedWidth(400);
    // The fixed height comes from the layout's size hint, so every widget must be added above this
    // line; widgets added later would not enlarge the window.
    setFixedHeight(sizeHint().height());

    // Only spaces and tabs count as blank here: " \t " leaves from equal to to, so Add stays
    // disabled, while "a " enables it.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        qsizetype from = 0;
        qsizetype to = text.size();
        while (from < to && (text.at(from) == u' ' || text.at(from) == u'\t'))
            ++from;
        while (to > from && (text.at(to - 1) == u' ' || text.at(to - 1) == u'\t'))
            --to;
        m_add->setEnabled(to > from);
    });
    // Return reaches add() even while Add is disabled, so add() repeats the emptiness check
    // itself.
    connect(m_field, &QLineEdit::returnPressed, this, &QuickExceptionView::add);
    connect(m_add, &QPushButton::clicked, this, &QuickExceptionView::add);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(editList, &QPushButton::clicked, this, [this] {
        // An unset callback skips the editor, but the window still closes.
        if (m_openWindow)
            m_openWindow(u"exceptions-editor"_s);
        close();
    });
}

void QuickExceptionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus moves to the field on every show, not only the first, so reopening the window lands in
    // the field.
    m_field->setFocus(Qt::OtherFocusReason);
}

void QuickExceptionView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickExceptionView::add()
{
    const QString entry = m_field->text().trimmed();
    if (entry.isEmpty())
        return;
    m_manager.addProxyException(entry);
    // The field is cleared before closing so the next opening starts empty.
    m_field->clear();
    close();
}
