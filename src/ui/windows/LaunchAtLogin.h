#pragma once

#include <QString>

#include <optional>

/// Starting Ferrobay at login, for the settings window's toggle: the autostart entry of the
/// running executable.
namespace LaunchAtLogin {

/// Whether the autostart entry is in place and not hidden.
bool isEnabled();

/// Writes or removes the entry. Nothing when it worked; otherwise a short reason.
std::optional<QString> set(bool on);

} // namespace LaunchAtLogin
