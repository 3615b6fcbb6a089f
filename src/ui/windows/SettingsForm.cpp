/*
 * Helper functions that build the pieces of a settings pane: framed groups, section headers,
 * secondary-coloured labels and captions, and labelled rows. group() returns the layout inside a
 * new frame that is already added to the column, and row() adds a horizontal layout to such a
 * group for the caller to fill.
 */
#include "ui/windows/SettingsForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace SettingsForm {

void makeSecondary(QWidget *widget)
{
    QPalette palette = widget->palette();
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    // Blends 62% of the text colour with 38% of the background in each channel. Black text on a
    // white window gives about 0.38 per channel, a mid grey. Both WindowText and Text get the
    // blend.
    const QColor mixed = QColor::fromRgbF(text.redF() * 0.62f + back.redF() * 0.38f,
                                          text.greenF() * 0.62f + back.greenF() * 0.38f,
                                          text.blueF() * 0.62f + back.blueF() * 0.38f);
    palette.setColor(QPalette::WindowText, mixed);
    palette.setColor(QPalette::Text, mixed);
    widget->setPalette(palette);
}

QVBoxLayout *group(QVBoxLayout *column, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setObjectName(u"settingsGroup"_s);
    auto *rows = new QVBoxLayout(frame);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(8);
    column->addWidget(frame);
    return rows;
}

QLabel *header(const QString &text, QVBoxLayout *column, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // The 6-pixel gap goes into the column before the label, which separates the header from the
    // group above it.
    column->addSpacing(6);
    column->addWidget(label);
    return label;
}

QLabel *caption(const QString &text, QWidget *parent, bool markdown)
{
    auto *label = new QLabel(parent);
    // The format is chosen before setText; plain text shows markdown-looking characters literally.
    label->setTextFormat(markdown ? Qt::MarkdownText : Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.88);
    label->setFont(font);
    makeSecondary(label);
    return label;
}

QLabel *secondary(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    makeSecondary(label);
    return label;
}

QHBoxLayout *row(QVBoxLayout *group, const QString &label, QWidget *parent, QLabel **labelOut)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    // With an empty label no QLabel is made and labelOut is left untouched, so callers who pass a
    // pointer should initialise it.
    if (!label.isEmpty()) {
        auto *name = new QLabel(label, parent);
        line->addWidget(name);
        if (labelOut)
            *labelOut = name;
    }
    group->addLayout(line);
    return line;
}

} // namespace SettingsForm
