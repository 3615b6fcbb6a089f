#pragma once

#include <QString>

#include <optional>

/// A bundle's Contents/Info.plist (an XML property list).
namespace InfoPlist {

/// The string value of a key of the top-level dictionary; nothing when the file cannot be read
/// or parsed, the top level is not a dictionary, or the key is missing or not a string.
std::optional<QString> string(const QString &plistPath, const QString &key);

/// The bundle (a folder X.app) whose Contents/MacOS holds the executable, judged by the path
/// alone; nothing when the executable does not sit in a bundle.
std::optional<QString> bundleContaining(const QString &executablePath);

} // namespace InfoPlist
