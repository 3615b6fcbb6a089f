#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

/// The sections of the settings window, in sidebar order.
enum class SettingsPane { General, Connections, Proxy, ClaudeCode, Updates };

/// What each section is called, how it looks and which words find it.
namespace SettingsPanes {

QList<SettingsPane> all();
/// The value stored under "settingsPane": "general", "connections", "proxy", "claudeCode", "updates".
QString rawValue(SettingsPane pane);
std::optional<SettingsPane> fromRawValue(const QString &raw);
QString title(SettingsPane pane);
/// The symbol drawn in the pane's icon.
QString symbol(SettingsPane pane);
QColor colour(SettingsPane pane);
QString keywords(SettingsPane pane);
/// The pane's icon: its symbol in white on a rounded square filled with its colour.
QIcon icon(SettingsPane pane);
/// The panes whose title and keywords contain the query (trimmed of spaces and tabs), ignoring
/// case; all of them for an empty query. Always in sidebar order.
QList<SettingsPane> visible(const QString &query);

} // namespace SettingsPanes
