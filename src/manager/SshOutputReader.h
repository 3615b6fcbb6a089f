#pragma once

#include "manager/ForwardFailure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

/// Follows one ssh run's error output as it arrives, line by line (a partial last line waits
/// for the next chunk), and keeps what the lines say: the forwards that failed and the first
/// line refusing the login. Works on the bytes in hand; the log file is never read back.
class SshOutputReader
{
public:
    /// Takes the next chunk of output; true when it reported a forward not reported before.
    bool feed(QByteArrayView chunk);
    /// The output has ended: a last line without a line feed counts as well.
    bool finish();

    const QList<ForwardFailure> &forwardFailures() const { return m_forwardFailures; }
    /// The first line of the run saying that the login or the server's host key was refused,
    /// as it is shown; empty when there was none.
    const QString &authenticationFailure() const { return m_authenticationFailure; }

    /// ssh's messages are short; a "line" longer than this is someone's binary output and is
    /// skipped rather than buffered.
    static constexpr qsizetype maxLineLength = 4096;

private:
    bool readLine(QByteArrayView line);

    QByteArray m_partial;
    bool m_skippingLongLine = false;
    QList<ForwardFailure> m_forwardFailures;
    QString m_authenticationFailure;
};
