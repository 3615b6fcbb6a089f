#pragma once

#include <QLineEdit>

/// A text field for one whole number in a range. The user types freely; only text that reads as
/// a number in range becomes the value (and is reported), so an empty or half-typed field never
/// yields a made-up number. Leaving the field shows the value again; Up and Down step it.
class NumberField : public QLineEdit
{
    Q_OBJECT

public:
    NumberField(qint64 minimum, qint64 maximum, QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    /// Programmatic: shows the value and emits nothing. Text the user is typing is kept when the
    /// value is the one it already stands for.
    void setValue(qint64 value);

    qint64 minimum() const { return m_minimum; }
    qint64 maximum() const { return m_maximum; }

Q_SIGNALS:
    /// The user typed or stepped to a new value in range.
    void valueEdited(qint64 value);

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onTextEdited(const QString &text);
    void showValue();
    void step(int direction);

    qint64 m_minimum;
    qint64 m_maximum;
    qint64 m_value = 0;
};
