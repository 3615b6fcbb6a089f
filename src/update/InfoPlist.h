#pragma once

#include <QString>

#include <optional>

/// A bundle's Contents/Info.plist (an XML property list).
namespace InfoPlist {

/// The string value of a key of the top-level dictionary; nothing when the file cannot be read
/// or parsed, the top level is not a dictionary, or the key is missing or not a string.
std::optional<QString> string(const QString &plistPath, const QString &key);

} // namespace InfoPlist
