#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

/// A block of copyable text: monospaced and selectable in a rounded frame, with a small button
/// beside it that reads "Copy", or "Copied" for a moment after a copy.
class SnippetView : public QWidget
{
    Q_OBJECT

public:
    SnippetView(const QString &id, const QString &text, QWidget *parent = nullptr);

    QString id() const { return m_id; }
    QString text() const;
    void setCopied(bool copied);

Q_SIGNALS:
    void copyRequested(const QString &id);

private:
    QString m_id;
    QLabel *m_text;
    QPushButton *m_button;
};
