#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// Starting Ferrobay when the user logs in, through an XDG autostart entry
/// ($XDG_CONFIG_HOME/autostart/ferrobay.desktop). The entry is the only state: it is enabled
/// when the file exists and does not say Hidden=true.
namespace LoginItem {

/// $XDG_CONFIG_HOME/autostart/ferrobay.desktop (~/.config/autostart/ferrobay.desktop).
QString entryPath();

/// Whether the entry at `path` exists and is not hidden.
bool isEnabled(const QString &path = entryPath());

/// Writes (on) or removes (off) the entry that starts `executable`. Nothing when it worked;
/// otherwise a short reason for the user.
std::optional<QString> setEnabled(bool on, const QString &executable, const QString &path = entryPath());

/// The entry's text for an executable.
QByteArray entryText(const QString &executable);

/// An Exec= value that runs exactly `executable`: quoted and escaped as desktop entries require
/// when it holds blanks or reserved characters.
QString execValue(const QString &executable);

} // namespace LoginItem
