/*
 * Opens the INI settings store, at Paths::settingsFile() when no path is given; the caller owns
 * it.
 */
#include "platform/Settings.h"

#include "platform/Paths.h"

namespace Settings {

std::unique_ptr<QSettings> open(const QString &path)
{
    return std::make_unique<QSettings>(path.isEmpty() ? Paths::settingsFile() : path,
                                       QSettings::IniFormat);
}

} // namespace Settings
