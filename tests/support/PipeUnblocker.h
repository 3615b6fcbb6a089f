#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

/// Guards a test against a reader that blocks on a named pipe nobody writes to: unless
/// finish() comes first, it opens the pipe for writing after `patience`, which lets a blocked
/// open() go on, and remembers that it had to. The test then reports the hang instead of
/// hanging itself.
class PipeUnblocker
{
public:
    explicit PipeUnblocker(const QString &pipePath, std::chrono::milliseconds patience = std::chrono::seconds(5))
        : m_thread([this, path = QFile::encodeName(pipePath), patience] {
              const auto deadline = std::chrono::steady_clock::now() + patience;
              while (!m_finished && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              if (m_finished)
                  return;
              m_blocked = true;
              const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0)
                  ::close(fd);
          })
    {
    }
    ~PipeUnblocker() { finish(); }
    PipeUnblocker(const PipeUnblocker &) = delete;
    PipeUnblocker &operator=(const PipeUnblocker &) = delete;

    /// The code under test has returned; true when it had to be unblocked.
    bool finish()
    {
        m_finished = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_blocked;
    }

private:
    std::atomic<bool> m_finished = false;
    std::atomic<bool> m_blocked = false;
    std::thread m_thread;
};
