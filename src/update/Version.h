#pragma once

#include <QString>

/// Release version strings.
namespace Version {

/// Numeric string order: runs of ASCII digits compare by value (leading zeros do not count, so
/// 1.01 equals 1.1), any other character by its code, and a string orders before any longer
/// string it starts. So 1.9 < 1.10, 2.0 < 2.0.0 and 2.0 < 2.0-beta. Returns <0, 0 or >0.
int compare(const QString &a, const QString &b);

} // namespace Version
