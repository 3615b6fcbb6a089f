#pragma once

#include <QWidget>

class PacFindBar;
class PacHighlighter;
class QPlainTextEdit;

/// A plain-text editor for PAC text and host lists: monospaced, undo, paste as plain text, no
/// automatic substitutions, its own find bar, and (optionally) PAC syntax colouring.
class PacTextEditor : public QWidget
{
    Q_OBJECT

public:
    explicit PacTextEditor(bool highlight, QWidget *parent = nullptr);

    QString text() const;
    /// Replaces the text without counting as an edit (edited() is not emitted); the selection
    /// stays where it was, clamped to the new length.
    void setText(const QString &text);

    QPlainTextEdit *textView() const { return m_view; }
    PacHighlighter *highlighter() const { return m_highlighter; }
    PacFindBar *findBar() const { return m_findBar; }
    /// Opens the find bar with the focus in its field.
    void showFindBar();

Q_SIGNALS:
    /// The user changed the text (typing, paste, cut, undo).
    void edited();

protected:
    void changeEvent(QEvent *event) override;

private:
    void followPalette();

    QPlainTextEdit *m_view;
    PacFindBar *m_findBar;
    PacHighlighter *m_highlighter = nullptr;
    bool m_replacing = false;
};
