/*
 * A line edit for a bounded integer. Its validator lets only an optional leading minus and up to
 * 18 digits through. Text that validates as Acceptable updates m_value and emits valueEdited. Up
 * and Down step by one within the range. Losing focus and pressing Return redraw the stored value,
 * which throws away half-typed text.
 */
#include "NumberField.h"

#include <QKeyEvent>
#include <QValidator>

#include <optional>

namespace {

// Digits with an optional minus; at most 18 digits, so every text that gets through fits a
// signed 64-bit number.
std::optional<qint64> parseNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

class NumberValidator : public QValidator
{
public:
    NumberValidator(qint64 minimum, qint64 maximum, QObject *parent)
        : QValidator(parent), m_minimum(minimum), m_maximum(maximum)
    {
    }

    // With a range of 1..65535, "70000" is Invalid, "0" and a lone "-" are Intermediate, and "443"
    // is Acceptable.
    State validate(QString &input, int &) const override
    {
        const bool negative = input.startsWith(u'-');
        const QStringView digits = QStringView(input).mid(negative ? 1 : 0);
        if (digits.size() > 18)
            return Invalid;
        for (QChar c : digits) {
            if (c < u'0' || c > u'9')
                return Invalid;
        }
        if (digits.isEmpty())
            return Intermediate;
        // Any text that reaches this point is an optional sign plus 1 to 18 digits, so parseNumber
        // succeeds and the dereference holds.
        const qint64 value = *parseNumber(input);
        // More digits only make a positive number larger: refuse the keystroke outright.
        if (!negative && value > m_maximum)
            return Invalid;
        // A value below the minimum stays Intermediate so typing can go on: with a minimum of 10,
        // "6" is on its way to "65".
        return value < m_minimum ? Intermediate : Acceptable;
    }

private:
    qint64 m_minimum;
    qint64 m_maximum;
};

} // namespace

NumberField::NumberField(qint64 minimum, qint64 maximum, QWidget *parent)
    : QLineEdit(parent), m_minimum(minimum), m_maximum(maximum)
{
    setValidator(new NumberValidator(minimum, maximum, this));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setInputMethodHints(Qt::ImhDigitsOnly);
    showValue();
    connect(this, &QLineEdit::textEdited, this, &NumberField::onTextEdited);
}

void NumberField::setValue(qint64 value)
{
    // While the field has focus, typed text is left alone if it already stands for the value, such
    // as "007" for 7; without focus, the text must read exactly QString::number(value) for the
    // call to be skipped.
    if (value == m_value && (hasFocus() || text() == QString::number(value)))
        return;
    m_value = value;
    showValue();
}

void NumberField::showValue()
{
    const QString shown = QString::number(m_value);
    if (text() != shown)
        setText(shown);
}

void NumberField::onTextEdited(const QString &text)
{
    // Intermediate text, such as an empty field or one below the minimum, leaves m_value and the
    // signal untouched.
    if (!hasAcceptableInput())
        return;
    const std::optional<qint64> value = parseNumber(text);
    if (!value || *value == m_value)
        return;
    m_value = *value;
    Q_EMIT valueEdited(m_value);
}

void NumberField::step(int direction)
{
    const qint64 next = m_value + direction;
    if (next < m_minimum || next > m_maximum)
        return;
    m_value = next;
    showValue();
    selectAll();
    Q_EMIT valueEdited(m_value);
}

void NumberField::focusOutEvent(QFocusEvent *event)
{
    showValue();
    QLineEdit::focusOutEvent(event);
}

void NumberField::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        step(+1);
        return;
    case Qt::Key_Down:
        step(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        showValue();
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}
