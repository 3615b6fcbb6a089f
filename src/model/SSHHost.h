#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

/// A fresh random (version 4) UUID for a new host or rule. Identifiers, not secrets: drawn from
/// the seeded generator, which is far cheaper than a system call per id when decoding large
/// host lists.
QUuid newUuid();

/// Kind of port forwarding; the text is also the display label and the JSON spelling.
enum class ForwardingType { Local, Remote, Dynamic };

/// How ssh authenticates; the text is also the display label and the JSON spelling.
enum class AuthMethod { Key, Password };

QString forwardingTypeText(ForwardingType type);
QString authMethodText(AuthMethod method);
/// Exact, case-sensitive inverse of the two functions above.
std::optional<ForwardingType> forwardingTypeFromText(const QString &text);
std::optional<AuthMethod> authMethodFromText(const QString &text);

/// One -L, -R or -D forward of a host.
struct ForwardingRule
{
    QUuid id = newUuid();
    ForwardingType type = ForwardingType::Local;
    QString bindAddress;
    qint64 bindPort = 0;
    QString targetAddress;
    qint64 targetPort = 0;
    bool enabled = true;
    QString pacPatterns; // one host pattern per line

    /// The patterns, one per line, trimmed of spaces and tabs, empty lines dropped.
    QStringList pacPatternList() const;
    /// The ssh option and its value for this rule, or nothing when the rule is off or incomplete.
    QStringList sshArguments() const;

    bool operator==(const ForwardingRule &) const = default;
};

/// One tunnel definition: an ssh server, how to log in, options and forwarding rules.
struct SSHHost
{
    QUuid id = newUuid();
    QString name = QStringLiteral("Unnamed");
    QString tags;
    QString hostname;
    qint64 port = 22;
    QString username;
    QList<ForwardingRule> forwardingRules;
    bool noSessionRequest = true;
    bool connectOnStartup = true;
    bool useSSHConfigAlias = false;
    QString proxyJump;
    AuthMethod authMethod = AuthMethod::Key;
    QString identityFile;
    qint64 serverAliveInterval = 60;
    qint64 serverAliveCountMax = 3;
    bool compression = false;
    qint64 connectTimeout = 30;
    bool strictHostKeyChecking = false;
    QString customOptions; // one ssh -o option per line

    bool operator==(const SSHHost &) const = default;
};

/// Run-time state of one host; never stored.
struct ConnectionStatus
{
    enum Kind { Disconnected, Connecting, Connected, Error };
    Kind kind = Disconnected;
    QString message; // only for Error: the failure or the reconnect countdown

    static ConnectionStatus error(const QString &message) { return {Error, message}; }
    bool isActive() const { return kind == Connecting || kind == Connected; }
    bool operator==(const ConnectionStatus &) const = default;
};

/// The canonical upper-case 36-character form used in files, the keyring and the tools.
QString uuidText(const QUuid &id);

/// A Unicode line break: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR (script
/// languages end a line comment at each of them).
bool isLineBreak(QChar c);
/// Splits a one-entry-per-line text: any line break splits, spaces and tabs are trimmed,
/// empty entries dropped.
QStringList splitLines(const QString &text);
/// Trims spaces and tabs (only those) at both ends.
QString trimSpacesAndTabs(const QString &text);
