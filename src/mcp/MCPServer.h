#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

/// The read-only tool server for coding assistants (`ferrobay --mcp`): JSON-RPC 2.0, one object
/// per line, on standard input and output. Read-only: every tool call sees the configuration
/// files as they are now (read again whenever they changed) and probes the listening ports.
namespace MCPServer {

/// Serves standard input until it closes; returns the exit status (0).
int run();

/// The tools offered, as sent in tools/list.
QJsonArray toolDefinitions();
/// Their names, in order: list_tunnels, find_route.
QStringList toolNames();
/// The protocol versions echoed in the initialize answer, newest first; any other request
/// gets the last, oldest one.
QStringList supportedProtocolVersions();
/// The path an assistant must launch to reach this server.
QString executablePath();

/// Answers one message: the response line (with its line feed) to write, or nothing for a
/// notification.
std::optional<QByteArray> handle(const QJsonObject &message);
/// A message with a non-null id expects an answer.
bool isRequest(const QJsonValue &id);
/// Runs a tool by name on a fresh snapshot; throws ToolError for an unknown tool or bad
/// arguments.
QString perform(const QString &tool, const QJsonObject &arguments);

/// Writes "[ferrobay-mcp] " + text as one line to standard error.
void log(const QString &text);

} // namespace MCPServer
