// The sleep module: logind's PrepareForSleep(false) on the system bus, behind the one entry
// point of SleepModule.h.
#include "platform/SleepModule.h"

#include <QDBusConnection>
#include <QObject>

using namespace Qt::StringLiterals;

namespace {

/// Receives logind's PrepareForSleep signal and reports the end of a sleep.
class LogindSleepListener : public QObject
{
    Q_OBJECT

public:
    LogindSleepListener(std::function<void()> resumed, QObject *parent)
        : QObject(parent), m_resumed(std::move(resumed))
    {
    }

public Q_SLOTS:
    // true just before the machine sleeps, false once it has woken up again.
    void onPrepareForSleep(bool sleeping)
    {
        if (!sleeping)
            m_resumed();
    }

private:
    std::function<void()> m_resumed;
};

} // namespace

extern "C" Q_DECL_EXPORT bool ferrobay_sleep_watch(QObject *context, const std::function<void()> *resumed)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    auto *listener = new LogindSleepListener(*resumed, context);
    // Qt D-Bus delivers bus signals only to slots named by signature. Naming logind's service
    // makes the bus deliver the signal only when the owner of that name sent it.
    if (!bus.connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                     u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, listener,
                     SLOT(onPrepareForSleep(bool)))) {
        delete listener;
        return false;
    }
    return true;
}

#include "SleepModuleLogind.moc"
