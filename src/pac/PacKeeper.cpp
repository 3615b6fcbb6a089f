/*
 * Runs PacCache::write on one worker thread started by the first keep(). keep() replaces the
 * single pending request under the mutex and wakes the worker. The destructor sets the stop flag,
 * wakes the worker and joins it.
 */
#include "pac/PacKeeper.h"

#include "pac/PacCache.h"

#include <system_error>

PacKeeper::PacKeeper(QString filePath) : m_filePath(std::move(filePath)) {}

PacKeeper::~PacKeeper()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void PacKeeper::keep(const QByteArray &hostsJson, const QString &exceptions, const QString &pac)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waiting = Request{hostsJson, exceptions, pac};
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error &) {
                // Out of threads: the next start generates its PAC, as after any change.
                m_waiting.reset();
                return;
            }
        }
    }
    m_wake.notify_one();
}

void PacKeeper::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_waiting || m_stopping; });
        // Stops only once nothing waits, so a request queued before destruction is still written.
        if (!m_waiting)
            return;
        const Request request = std::move(*m_waiting);
        m_waiting.reset();
        // Writing unlocked lets keep() queue a newer request meanwhile; the next pass picks it up.
        lock.unlock();
        PacCache::write(m_filePath, request.hostsJson, request.exceptions, request.pac);
        lock.lock();
    }
}
