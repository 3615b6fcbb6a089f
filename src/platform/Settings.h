#pragma once

#include <QSettings>
#include <QString>

#include <memory>

/// The application's settings store ("user defaults" of com.ferrobay.app): an INI file whose
/// keys sit under [General], spelled as the rest of the system names them.
namespace Settings {

inline constexpr QLatin1StringView performanceMode{"performanceMode"};
inline constexpr QLatin1StringView globalProxyJump{"globalProxyJump"};
inline constexpr QLatin1StringView globalProxyJumpEnabled{"globalProxyJumpEnabled"};
inline constexpr QLatin1StringView proxyExceptions{"proxyExceptions"};
inline constexpr QLatin1StringView syncFolderPath{"syncFolderPath"};
inline constexpr QLatin1StringView autoUpdate{"autoUpdate"};
inline constexpr QLatin1StringView updateFeedURL{"updateFeedURL"};
inline constexpr QLatin1StringView settingsPane{"settingsPane"};

/// Opens the store at a path (the real one by default).
std::unique_ptr<QSettings> open(const QString &path = {});

} // namespace Settings
