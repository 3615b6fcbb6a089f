#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

/// The find bar above a text editor: finds as you type, Return for the next match, Shift+Return
/// for the previous one, Escape to close; searches wrap around and ignore case.
class PacFindBar : public QWidget
{
    Q_OBJECT

public:
    explicit PacFindBar(QPlainTextEdit *editor, QWidget *parent = nullptr);

    /// Shows the bar, fills in the selected text if any, and puts the focus in the field.
    void open();
    void close();
    /// Selects the next (or previous) match after the selection; false when there is none.
    bool findNext(bool backward = false);
    QLineEdit *field() const { return m_field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search(bool backward, bool fromSelectionStart);

    QPlainTextEdit *m_editor;
    QLineEdit *m_field;
    QLabel *m_status;
};
