/*
 * Builds a settings pane that lists the tool server's tool names and shows two registration
 * snippets, a shell command and a JSON config, both built from the executable's path. Each
 * SnippetView's copyRequested signal goes to copy, which puts the matching snippet's text on the
 * clipboard and records its id in m_copied. showCopied then marks only the snippet whose id equals
 * m_copied. A single-shot timer of m_copiedFor clears that mark, unless a later copy has replaced
 * it.
 */
#include "ui/windows/ClaudeCodePane.h"

#include "mcp/MCPServer.h"
#include "ui/windows/ClaudeCodeSnippets.h"
#include "ui/windows/SettingsForm.h"
#include "ui/windows/SnippetView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ClaudeCodePane::ClaudeCodePane(std::chrono::milliseconds copiedFor, QWidget *parent)
    : QWidget(parent), m_copiedFor(copiedFor)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);

    auto *about = SettingsForm::group(column, this);
    auto *intro = new QLabel(tr("Lets Claude Code look up which local port or SOCKS proxy reaches a remote host, "
                                "and whether that tunnel is up. Read-only."),
                             this);
    intro->setWordWrap(true);
    about->addWidget(intro);
    auto *tools = SettingsForm::row(about, tr("Tools"), this);
    auto *names = SettingsForm::secondary(MCPServer::toolNames().join(u", "_s), this);
    names->setObjectName(u"toolNames"_s);
    tools->addStretch(1);
    tools->addWidget(names);

    const QString executable = MCPServer::executablePath();
    SettingsForm::header(tr("All Projects"), column, this);
    auto *all = SettingsForm::group(column, this);
    all->addWidget(SettingsForm::caption(
        tr("Run once in Terminal, then restart Claude Code. `claude mcp list` should show ferrobay as connected."),
        this, true));
    // The ids "command" and "json" are what copy matches against, so they must stay distinct.
    m_snippets.append(new SnippetView(u"command"_s, ClaudeCodeSnippets::command(executable), this));
    all->addWidget(m_snippets.last());

    SettingsForm::header(tr("One Repository"), column, this);
    auto *one = SettingsForm::group(column, this);
    one->addWidget(SettingsForm::caption(
        tr("Use `-s project` in the command above, or put this in the repo's `.mcp.json`:"), this, true));
    m_snippets.append(new SnippetView(u"json"_s, ClaudeCodeSnippets::mcpJson(executable), this));
    one->addWidget(m_snippets.last());
    column->addStretch(1);

    // Connected after both snippets are appended, so every snippet in m_snippets reaches copy.
    for (SnippetView *snippet : std::as_const(m_snippets))
        connect(snippet, &SnippetView::copyRequested, this, &ClaudeCodePane::copy);
}

void ClaudeCodePane::copy(const QString &id)
{
    for (SnippetView *snippet : std::as_const(m_snippets)) {
        if (snippet->id() == id)
            QGuiApplication::clipboard()->setText(snippet->text());
    }
    // m_copied is set even when no snippet has this id, in which case showCopied marks none.
    m_copied = id;
    showCopied();
    // A later copy of another snippet is not undone by this one's timer.
    QTimer::singleShot(m_copiedFor, this, [this, id] {
        // Example: copy "command", then "json" within m_copiedFor. When the first timer fires,
        // m_copied is "json", so "json" stays marked until its own timer fires.
        if (m_copied == id) {
            m_copied.reset();
            showCopied();
        }
    });
}

void ClaudeCodePane::showCopied()
{
    for (SnippetView *snippet : std::as_const(m_snippets))
        snippet->setCopied(m_copied == snippet->id());
}
