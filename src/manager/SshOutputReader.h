#pragma once

#include "manager/ForwardFailure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

/// Follows one ssh run's error output as it arrives, line by line (a partial last line waits
/// for the next chunk), and keeps what the lines say: the forwards that failed and why the run
/// failed. Works on the bytes in hand; the log file is never read back.
class SshOutputReader
{
public:
    /// Takes the next chunk of output; true when it reported a forward not reported before.
    bool feed(QByteArrayView chunk);
    /// The output has ended: a last line without a line feed counts as well.
    bool finish();

    const QList<ForwardFailure> &forwardFailures() const { return m_forwardFailures; }
    /// The first line of the run in which ssh itself says why it failed ("Permission denied
    /// (publickey).", "ssh: connect to host … Connection refused"); empty when there was none.
    const QString &sshFailure() const { return m_sshFailure; }
    /// The first line of the run that is not a warning or debug chatter (a server's banner
    /// may be one); empty when there was none.
    const QString &firstMessage() const { return m_firstMessage; }

    /// ssh's messages are short; a "line" longer than this is someone's binary output and is
    /// skipped rather than buffered.
    static constexpr qsizetype maxLineLength = 4096;

private:
    bool readLine(QByteArrayView line);

    QByteArray m_partial;
    bool m_skippingLongLine = false;
    QList<ForwardFailure> m_forwardFailures;
    QString m_sshFailure;
    QString m_firstMessage;

public:
    bool operator==(const SshOutputReader &) const = default;
};
