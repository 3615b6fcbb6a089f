/*
 * A row that shows monospaced, selectable, word-wrapped text in a styled frame, with a Copy button
 * beside it. A click emits copyRequested with the id given at construction. The view does no
 * copying or timing itself: the caller switches the label with setCopied(true) and back with
 * setCopied(false).
 */
#include "ui/windows/SnippetView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SnippetView::SnippetView(const QString &id, const QString &text, QWidget *parent)
    : QWidget(parent), m_id(id), m_text(new QLabel(text)), m_button(new QPushButton(tr("Copy"), this))
{
    // Object names are built from the id, so two snippets with the same id share names.
    setObjectName(u"snippet-"_s + id);
    auto *frame = new QFrame(this);
    frame->setObjectName(u"snippetFrame"_s);
    frame->setStyleSheet(u"QFrame#snippetFrame { background: palette(base); border: 1px solid palette(mid); border-radius: 5px; }"_s);
    // The label is made without a parent and moved into the frame once the frame exists.
    m_text->setParent(frame);
    m_text->setObjectName(u"snippetText"_s);
    // Plain text format shows the snippet literally, never as rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setStyleSheet(u"background: transparent; border: none;"_s);
    auto *inside = new QVBoxLayout(frame);
    inside->setContentsMargins(6, 6, 6, 6);
    inside->addWidget(m_text);

    m_button->setObjectName(u"copy-"_s + id);
    m_button->setAccessibleDescription(tr("Copies the text beside it"));
    // Wide enough for either label, so the row does not jump when it changes.
    m_button->setMinimumWidth(std::max(m_button->sizeHint().width(),
                                       m_button->fontMetrics().horizontalAdvance(tr("Copied")) + 24));

    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(frame, 1);
    line->addWidget(m_button, 0, Qt::AlignTop);
    connect(m_button, &QPushButton::clicked, this, [this] { Q_EMIT copyRequested(m_id); });
}

QString SnippetView::text() const
{
    return m_text->text();
}

void SnippetView::setCopied(bool copied)
{
    m_button->setText(copied ? tr("Copied") : tr("Copy"));
}
