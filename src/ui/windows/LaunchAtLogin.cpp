/*
 * Forwards the settings toggle to LoginItem, registering the executable path that MCPServer
 * reports.
 */
#include "ui/windows/LaunchAtLogin.h"

#include "mcp/MCPServer.h"
#include "platform/LoginItem.h"

namespace LaunchAtLogin {

bool isEnabled()
{
    return LoginItem::isEnabled();
}

std::optional<QString> set(bool on)
{
    return LoginItem::setEnabled(on, MCPServer::executablePath());
}

} // namespace LaunchAtLogin
