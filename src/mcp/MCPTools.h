#pragma once

#include "mcp/Snapshot.h"
#include "pac/PacGenerator.h"
#include "model/SSHHost.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

struct HostLines;

/// The two tools of the assistant tool server and the texts they are made of. Every answer is
/// plain text for a coding assistant to read; the wording is fixed because assistants and
/// their users learn it.
namespace MCPTools {

/// list_tunnels: every host (or those matching `query`, or with a port up when `upOnly`) with
/// its verdict, ssh endpoint and one line per rule. Never fails.
QString listTunnels(const Snapshot &snapshot, const QJsonObject &arguments);
/// The same with the host-only parts of the lines prepared beforehand (HostLines::of).
QString listTunnels(const Snapshot &snapshot, const QList<HostLines> &hosts, const QJsonObject &arguments);

/// find_route: the Local forwards that reach `target` and what the PAC picks for it.
/// Throws ToolError when `target` is missing or holds no host name.
QString findRoute(const Snapshot &snapshot, const QJsonObject &arguments);
/// The same with the PAC routes of the snapshot's hosts computed beforehand.
QString findRoute(const Snapshot &snapshot, const QList<PacGenerator::Route> &routes,
                  const QJsonObject &arguments);

/// How ssh reaches the host: "ssh deploy@bastion:22 via jump1".
QString endpoint(const SSHHost &host);
/// The lines of one rule, each starting with two blanks.
QStringList describe(const ForwardingRule &rule, const Snapshot &snapshot);
/// A host's head line and its rule lines.
QStringList render(const SSHHost &host, const Snapshot &snapshot);
/// Lower-case text a query is looked up in: name, tags, ssh host, ports, targets, patterns.
QString searchText(const SSHHost &host);

/// Shell-style glob match as a PAC's shExpMatch does it: * and ? cross dots, classes allowed,
/// case-sensitive.
bool globMatches(const QString &pattern, const QString &host);

} // namespace MCPTools
