/*
 * Finds the ssh agent socket without ever blocking the caller. lookup() keys one shared
 * SystemdAnswer on the systemctl path and the runtime folder. When that answer is missing or stale
 * and no query is running, it starts `systemctl --user show-environment` through ask(). Until the
 * process settles, it returns the cached socket or else the first well-known socket in the runtime
 * folder. The answer arrives later through the event loop: fromShowEnvironment() picks out
 * SSH_AUTH_SOCK, and unquote() undoes systemd's shell quoting.
 */
#include "platform/AgentSocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cctype>
#include <chrono>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// systemctl is asked in the background; every connect uses the last answer in hand while a
// fresh one is fetched once this one is older than this.
constexpr auto answerLifetime = 60s;
// A systemctl that hangs (a stuck user manager) is killed; its answer counts as none.
constexpr auto askLimit = 5s;

// systemd writes values that need it in shell quoting: $'...' with C escapes, or '...'.
QByteArray unquote(const QByteArray &value)
{
    // Single quotes allow no escapes, so only the quotes go: 'a b' gives a b.
    if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
        return value.mid(1, value.size() - 2);
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        QByteArray out;
        for (qsizetype i = 1; i < value.size() - 1; ++i) {
            // The escaped byte must come before the closing quote, so a backslash just before it
            // stays literal.
            if (value[i] == '\\' && i + 1 < value.size() - 1 && QByteArrayView("\\\"$`").contains(value[i + 1]))
                ++i;
            out += value[i];
        }
        return out;
    }
    // Unquoted values pass through as they are; $'' needs at least three bytes.
    if (!(value.size() >= 3 && value.startsWith("$'") && value.endsWith('\'')))
        return value;
    const QByteArray body = value.mid(2, value.size() - 3);
    QByteArray out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept.
        if (body[i] != '\\' || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        const char c = body[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'e': out += '\x1b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        // Takes up to two hex digits and leaves i on the last one, so the loop resumes after them.
        case 'x': {
            qsizetype end = i + 1;
            while (end < body.size() && end < i + 3 && std::isxdigit(static_cast<unsigned char>(body[end])))
                ++end;
            out += char(body.mid(i + 1, end - i - 1).toInt(nullptr, 16));
            i = end - 1;
            break;
        }
        default:
            // Up to three octal digits, counted from c itself: \101 gives 65, and i ends on the
            // final 1.
            if (c >= '0' && c <= '7') {
                qsizetype end = i;
                while (end < body.size() && end < i + 3 && body[end] >= '0' && body[end] <= '7')
                    ++end;
                out += char(body.mid(i, end - i).toInt(nullptr, 8));
                i = end - 1;
            } else {
                out += c; // \\ \' \" and anything unknown stand for themselves
            }
        }
    }
    return out;
}

bool isSocket(const QString &path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a socket counts as a socket.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// systemd's last answer, for the systemctl and runtime folder it came from.
struct SystemdAnswer
{
    // The systemctl path and runtime folder, joined by a newline; a different value means a
    // different environment.
    QString source;
    QString socket;
    bool known = false;
    // Starts counting when an answer settles and expires answerLifetime later.
    QDeadlineTimer fresh;
    // Turns null once the process object is deleted, which lets lookup() start the next query.
    QPointer<QProcess> asking;
};

SystemdAnswer &answer()
{
    // One process-wide answer, touched only from the main thread.
    static SystemdAnswer current;
    return current;
}

void ask(const QString &systemctl, const QString &source)
{
    // Parented to the application; settle() schedules its deletion once it has an outcome.
    auto *process = new QProcess(QCoreApplication::instance());
    answer().asking = process;
    process->setStandardErrorFile(QProcess::nullDevice());
    auto settle = [process, source](const QString &socket) {
        process->deleteLater();
        SystemdAnswer &current = answer();
        if (current.source != source)
            return; // asked for an environment that has changed since
        current.socket = socket;
        current.known = true;
        // known is set even when the answer is empty, so a failed query is not repeated before the
        // lifetime runs out.
        current.fresh = QDeadlineTimer(answerLifetime);
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, settle](int exitCode, QProcess::ExitStatus exitStatus) {
        // A crash, including the kill from the time limit, or a non-zero exit counts as no socket.
        const bool ok = exitStatus == QProcess::NormalExit && exitCode == 0;
        settle(ok ? AgentSocket::fromShowEnvironment(process->readAllStandardOutput()) : QString());
    });
    // Only FailedToStart settles here, because that error is not followed by finished.
    QObject::connect(process, &QProcess::errorOccurred, process, [settle](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            settle(QString());
    });
    // The timer has the process as its context, so it is dropped if the process is deleted first.
    QTimer::singleShot(askLimit, process, [process] { process->kill(); });
    process->start(systemctl, {u"--user"_s, u"show-environment"_s});
}

} // namespace

namespace AgentSocket {

QString fromShowEnvironment(const QByteArray &output)
{
    static constexpr QByteArrayView prefix("SSH_AUTH_SOCK=");
    // The first SSH_AUTH_SOCK line wins: SSH_AUTH_SOCK='/run/a' gives /run/a.
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(prefix))
            return QString::fromUtf8(unquote(line.mid(prefix.size()).trimmed())).trimmed();
    }
    return {};
}

QString wellKnownSocket(const QString &runtimeDir)
{
    // The order here is the order of preference.
    for (const QString &name : {u"ssh-agent.socket"_s, u"keyring/ssh"_s, u"gcr/ssh"_s}) {
        const QString path = runtimeDir + u'/' + name;
        if (isSocket(path))
            return path;
    }
    return {};
}

QString lookup()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString systemctl = QStandardPaths::findExecutable(u"systemctl"_s);
    SystemdAnswer &current = answer();
    const QString source = systemctl + u'\n' + runtimeDir;
    // When the environment changes, the old answer and the pointer to its process are reset, so a
    // new query can start. The old process's result is then ignored by settle().
    if (current.source != source) {
        current = SystemdAnswer();
        current.source = source;
    }
    // Nothing waits for systemctl: until its first answer is in, the well-known sockets stand in.
    if (!systemctl.isEmpty() && !current.asking && (!current.known || current.fresh.hasExpired()))
        ask(systemctl, source);
    // A socket that systemd named takes precedence over the well-known files.
    if (!current.socket.isEmpty())
        return current.socket;
    return runtimeDir.isEmpty() ? QString() : wellKnownSocket(runtimeDir);
}

} // namespace AgentSocket
