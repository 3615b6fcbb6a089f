#pragma once

#include <QString>

/// The two ways of registering the tool server with Claude Code, as shown (and copied) in the
/// settings window.
namespace ClaudeCodeSnippets {

/// "claude mcp add ferrobay -s user -- <executable> --mcp"; the path is single-quoted for the
/// shell when it holds blanks or other characters a shell would interpret.
QString command(const QString &executable);

/// The .mcp.json text with the path as a JSON string (quotes, backslashes and control
/// characters escaped).
QString mcpJson(const QString &executable);

/// `text` as one shell word: unchanged when it is made only of characters no shell treats
/// specially, else in single quotes.
QString shellQuoted(const QString &text);

/// The inside of a JSON string holding `text`.
QString jsonEscaped(const QString &text);

} // namespace ClaudeCodeSnippets
