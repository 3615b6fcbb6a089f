#include "platform/SleepModule.h"

#include "platform/ModuleLoader.h"

using namespace Qt::StringLiterals;

namespace SleepModule {

bool watch(QObject *context, std::function<void()> resumed)
{
    // Resolved once, on the main thread that starts the watch.
    static const auto entry = reinterpret_cast<FerrobaySleepWatch>(
        ModuleLoader::resolve(u"ferrobay-sleep"_s, "ferrobay_sleep_watch"));
    return entry && entry(context, &resumed);
}

} // namespace SleepModule
