#pragma once

#include "model/SSHHost.h"

#include <QColor>
#include <QIcon>
#include <QString>

class TunnelManager;

/// How a host's connection state is shown: the status text and the dot colours of the
/// sidebar, the detail footer and the tray menu.
namespace HostStatus {

/// "Connected · 2h 5m", "Not Connected", "Connecting...", "Connected" or "Error: …".
QString text(const TunnelManager &manager, const QUuid &id);
/// Sidebar and footer: green, yellow, a mid grey when disconnected, red.
QColor color(const ConnectionStatus &status);
/// Tray menu: green, yellow, red, and for a disconnected host a grey that reads on light and
/// dark menus alike (white would vanish on a light one).
QColor menuColor(const ConnectionStatus &status);
/// A filled circle of `diameter` pixels in `color`, centred in a square icon of `size`.
QIcon dot(const QColor &color, int diameter, int size);

} // namespace HostStatus
