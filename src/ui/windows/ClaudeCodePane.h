#pragma once

#include <QWidget>

#include <chrono>
#include <optional>

class SnippetView;

/// The settings window's Claude Code pane: what the tool server offers and how to register it,
/// as two copyable snippets.
class ClaudeCodePane : public QWidget
{
    Q_OBJECT

public:
    /// `copiedFor` is how long a snippet's button reads "Copied" after a copy.
    explicit ClaudeCodePane(std::chrono::milliseconds copiedFor, QWidget *parent = nullptr);

    /// The id of the snippet whose button reads "Copied", if any.
    std::optional<QString> copiedSnippet() const { return m_copied; }

private:
    void copy(const QString &id);
    void showCopied();

    std::chrono::milliseconds m_copiedFor;
    std::optional<QString> m_copied;
    QList<SnippetView *> m_snippets;
};
