// Launching ssh: the askpass script of a password host, the environment, the launch queue.
#include "manager/TunnelSupervisor.h"

#include "platform/AgentSocket.h"
#include "platform/FileDescriptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString askpassPrefix = u"ferrobay-askpass-"_s;
const QString askpassSuffix = u".sh"_s;

// With SSH_ASKPASS_REQUIRE=force ssh hands every question to the askpass program, also "Are
// you sure you want to continue connecting (yes/no/[fingerprint])?" about an unknown host key.
// Answered with the password, ssh asks again, endlessly, while the tunnel looks alive. The
// script declines that question, so ssh ends with "Host key verification failed." instead.
// The ssh of a jump host (-J) is a child of the ssh this program started and inherits the
// same askpass program: only the ssh started here (a child of `application`) is answered, so
// the jump host never receives the target's password.
// The password itself is only ever Base64 in single quotes, which no password can break out of.
QByteArray askpassScript(const QString &password, qint64 application)
{
    const QByteArray pid = QByteArray::number(application);
    return "#!/bin/sh\n"
           "parent_of() { read -r s < \"/proc/$1/stat\" || return 1; s=${s##*\") \"}; set -- $s; echo \"$2\"; }\n"
           "[ \"$PPID\" = " + pid + " ] || [ \"$(parent_of \"$PPID\")\" = " + pid + " ] || exit 1\n"
           "case \"$1\" in *'(yes/no'*) exit 1 ;; esac\n"
           "printf '%s' '" + password.toUtf8().toBase64() + "' | /usr/bin/base64 -d && printf '\\n'\n";
}

} // namespace

std::optional<QString> TunnelSupervisor::writeAskpassScript(const QString &password) const
{
    const QString path = m_options.askpassDir + u'/' + askpassPrefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + askpassSuffix;
    const QByteArray nativePath = QFile::encodeName(path);
    // The file holds the password (Base64 is no protection), so it is created private and
    // exclusively in one step: there is no moment in which it exists with wider permissions,
    // and a file or symlink already standing at that name is refused, not followed.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU);
    if (fd < 0)
        return std::nullopt;
    // The umask may have removed the owner's execute bit; fchmod can only give it back here.
    bool ok = ::fchmod(fd, S_IRWXU) == 0 && FileDescriptor::writeAll(fd, askpassScript(password, QCoreApplication::applicationPid()));
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(nativePath.constData());
        return std::nullopt;
    }
    return path;
}

// Keyring answers arrive in bursts when many hosts connect at once, and each launch costs a few
// milliseconds (fork, script, log). One launch per event-loop turn lets timers, sockets and
// windows run in between instead of waiting for the whole burst.
void TunnelSupervisor::launchPending()
{
    if (m_pendingLaunches.isEmpty())
        return;
    const std::function<void()> next = m_pendingLaunches.takeFirst();
    next();
    if (!m_pendingLaunches.isEmpty())
        QMetaObject::invokeMethod(this, &TunnelSupervisor::launchPending, Qt::QueuedConnection);
}

QProcessEnvironment TunnelSupervisor::resolvedEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.value(u"SSH_AUTH_SOCK"_s).isEmpty()) {
        const QString socket = AgentSocket::lookup();
        if (!socket.isEmpty())
            environment.insert(u"SSH_AUTH_SOCK"_s, socket);
    }
    return environment;
}

// Scripts left behind by a crash each still hold a password.
void TunnelSupervisor::removeStaleAskpassScripts() const
{
    const QDir dir(m_options.askpassDir);
    const QStringList names = dir.entryList({askpassPrefix + u'*' + askpassSuffix},
                                            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot
                                                | QDir::CaseSensitive);
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat info;
        // Only this user's own files; in a shared temporary folder others may use the name too.
        if (::lstat(path.constData(), &info) == 0 && !S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}
