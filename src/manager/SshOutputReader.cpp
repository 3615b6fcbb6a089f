/*
 * Splits a stream of chunks into lines and hands each to readLine(), which records the first
 * message, the first failure line and new forward failures. A partial line waits in m_partial for
 * later chunks; a line past maxLineLength is dropped up to its next line feed.
 */
#include "manager/SshOutputReader.h"

#include "manager/SshOutput.h"

bool SshOutputReader::feed(QByteArrayView chunk)
{
    bool added = false;
    while (!chunk.isEmpty()) {
        const qsizetype end = chunk.indexOf('\n');
        if (end < 0) {
            if (!m_skippingLongLine) {
                m_partial.append(chunk);
                // Example: 5000 bytes without a feed clear the buffer, and the next "\n" only ends
                // the skip.
                if (m_partial.size() > maxLineLength) {
                    m_partial.clear();
                    m_skippingLongLine = true;
                }
            }
            break;
        }
        const QByteArrayView piece = chunk.first(end);
        chunk = chunk.sliced(end + 1);
        if (m_skippingLongLine) {
            m_skippingLongLine = false;
            continue;
        }
        if (m_partial.isEmpty()) {
            added |= readLine(piece);
        } else {
            m_partial.append(piece);
            // The joined line may pass the limit only now, and is then dropped.
            if (m_partial.size() <= maxLineLength)
                added |= readLine(m_partial);
            m_partial.clear();
        }
    }
    return added;
}

bool SshOutputReader::finish()
{
    const bool added = !m_skippingLongLine && !m_partial.isEmpty() && readLine(m_partial);
    m_partial.clear();
    m_skippingLongLine = false;
    return added;
}

bool SshOutputReader::readLine(QByteArrayView line)
{
    // With -v, ssh writes mostly "debug1: …" lines; none of the messages looked for is one.
    if (line.startsWith("debug"))
        return false;
    // Warnings are neither the first message nor a failure line, yet still reach forwardFailure
    // below, because remote forward failures begin with "Warning: ".
    if (const QByteArrayView text = line.trimmed(); !text.isEmpty() && !text.startsWith("Warning:")) {
        if (m_firstMessage.isEmpty())
            m_firstMessage = QString::fromUtf8(text);
        if (m_sshFailure.isEmpty() && SshOutput::isFailureLine(text))
            m_sshFailure = QString::fromUtf8(text);
    }
    if (auto failure = SshOutput::forwardFailure(line))
        return SshOutput::addForwardFailure(m_forwardFailures, *failure);
    return false;
}
