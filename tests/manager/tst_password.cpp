/*
 * Tests how TunnelManager passes a keyring password to ssh: for each launch it writes an askpass
 * script to the runtime directory, points SSH_ASKPASS at it and removes it when the run ends. Most
 * tests swap ssh for a shell script that records, per PID, its arguments, environment, the
 * script's mode and copy, and the answers it gives, then read those records back through starts(),
 * recorded() and environmentOf(). init() and cleanup() give every test a fresh home, settings file
 * and fake ssh, and restore the umask, environment variables and saved keyring entries. The
 * real-login tests instead use /usr/bin/ssh against an SshdFixture.
 */
#include "manager/TunnelManager.h"
#include "model/HostJson.h"
#include "platform/AgentSocket.h"
#include "platform/KeychainStore.h"

#include "SshdFixture.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A stand-in for ssh that records, per start, its arguments, its environment and the askpass
// script it was given (mode, owner, a copy, and what it answers when run as ssh runs it);
// then it stays up, or fails with a message on stderr when the file "behaviour" says so.
const char fakeSshScript[] = R"(#!/bin/sh
d="DIR"
r="$d/runs/$$"
/bin/mkdir -p "$d/runs"
printf '%s\n' "$@" > "$r.args"
/usr/bin/env > "$r.env"
if [ -n "${SSH_ASKPASS:-}" ]; then
  /usr/bin/stat -c '%a %u' "$SSH_ASKPASS" > "$r.mode"
  /bin/cp "$SSH_ASKPASS" "$r.script"
  "$SSH_ASKPASS" "ops@db.example's password: " > "$r.answer"
  # As the ssh of a jump host (a child of this one) would ask.
  ( "$SSH_ASKPASS" "ops@jump.example's password: " > "$r.jump-answer"; echo $? > "$r.jump-status" )
fi
echo $$ >> "$d/starts"
b=$(/bin/cat "$d/behaviour" 2>/dev/null)
case "$b" in
  fail:*) printf '%s\n' "${b#fail:}" >&2; exit 255 ;;
  *) exec /bin/sleep 1000 ;;
esac
)";

// The users and passwords that scripts/test-setup creates for the real logins.
const QString firstUser = u"ferrobay-test"_s;
// realPasswordLogin expects sshd to accept this password for firstUser, so it has to stay equal to
// the password that account was given. The raw string keeps the backslash literal.
const QString firstPassword = uR"(Fe'rr o\bay Zürich ключ %s $(id) `id` end)"_s;
const QString secondUser = u"ferrobay-test2"_s;
// The leading spaces would be lost by any trimming along the way. The wrong-password row also
// offers this password to firstUser.
const QString secondPassword = uR"(  two leading spaces, "double" and 'single' quotes, \\ \n \t, naïve 日本語 ß)"_s;

// In password mode these four arguments come before the manager's own sshArguments(host), in this
// order. NumberOfPasswordPrompts=1 makes ssh ask only once, so a refused password ends the run
// instead of prompting again.
const QStringList passwordModeOptions = {u"-o"_s, u"IdentitiesOnly=yes"_s, u"-o"_s, u"NumberOfPasswordPrompts=1"_s};
// This is the prompt ssh would pass to the askpass program about an unknown host key. The script
// must refuse it rather than print the password, which in unknownHostKeyIsDeclined is "yes".
const QString hostKeyQuestion =
    u"The authenticity of host '[127.0.0.1]:2222' can't be established.\n"
    "Are you sure you want to continue connecting (yes/no/[fingerprint])? "_s;

// Both variables must be non-empty. A set but empty value counts as missing.
bool keyringAvailable()
{
    // Never the user's own keyring: only the throwaway one that scripts/run-tests starts.
    return !qEnvironmentVariableIsEmpty("FERROBAY_KEYRING_READY")
        && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// Expands to a bare if statement, so it must be used as a statement of its own. It goes first in a
// test, because QSKIP returns before any password is saved.
#define REQUIRE_KEYRING()                                                                          \
    if (!keyringAvailable())                                                                       \
    QSKIP("needs the private keyring that scripts/run-tests starts (D-Bus session with gnome-keyring)")

// A missing or unreadable file yields an empty array, so a record the fake ssh never wrote
// compares equal to QByteArray(). jumpHostNeverGetsThePassword relies on this.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// qgetenv gives a null array for an unset variable and an empty non-null one for a set but empty
// variable. Keeping that difference lets the DISPLAY rows of passwordModeWiring be undone exactly.
void restoreVariable(const char *name, const QByteArray &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

class TestPassword : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void askpassAnswersWithThePassword_data();
    void askpassAnswersWithThePassword();
    void jumpHostNeverGetsThePassword();
    void passwordModeWiring_data();
    void passwordModeWiring();
    void withoutPasswordNoAskpass_data();
    void withoutPasswordNoAskpass();
    void scriptIsPrivateWhateverTheUmask_data();
    void scriptIsPrivateWhateverTheUmask();
    void scriptGoneAfterEveryEnd_data();
    void scriptGoneAfterEveryEnd();
    void eachStartHasItsOwnScript();
    void staleScriptsRemovedAtStart();
    void passwordNeverLeaks();
    void loadingEndsWithTheHost_data();
    void loadingEndsWithTheHost();
    void agentSocketOnlyWhenMissing_data();
    void agentSocketOnlyWhenMissing();

    void realPasswordLogin_data();
    void realPasswordLogin();
    void unknownHostKeyIsDeclined();

private:
    TunnelManagerOptions options() const;
    std::unique_ptr<TunnelManager> makeManager(const QList<SSHHost> &stored,
                                               std::optional<TunnelManagerOptions> o = std::nullopt);
    SSHHost passwordHost(const QString &name = u"Office DB"_s) const;
    void savePassword(const QUuid &id, const QString &password);
    void setBehaviour(const QString &behaviour) const;
    QStringList starts() const;
    QByteArray recorded(const QString &pid, const QString &kind) const;
    QHash<QString, QString> environmentOf(const QString &pid) const;
    QStringList askpassFiles() const;

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    QString m_fakeSsh;
    // Every id ever passed to savePassword, so cleanup() can remove those entries from the shared
    // keyring.
    QList<QUuid> m_savedPasswords;
    QByteArray m_display;
    QByteArray m_path;
    QByteArray m_authSock;
    // The process umask found by init(), restored by cleanup() and by
    // scriptIsPrivateWhateverTheUmask right after its launch.
    mode_t m_umask = 022;
};

// The DIR placeholder is replaced with the home path, so every run records into this test's own
// home. The script is made readable and executable by its owner only.
void TestPassword::init()
{
    m_home = std::make_unique<TestHome>();
    m_settings = std::make_unique<QSettings>(m_home->settingsFile(), QSettings::IniFormat);
    QByteArray script(fakeSshScript);
    script.replace("DIR", QFile::encodeName(m_home->path()));
    m_fakeSsh = m_home->write(u"bin/fake-ssh"_s, script);
    QFile::setPermissions(m_fakeSsh, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    m_display = qgetenv("DISPLAY");
    m_path = qgetenv("PATH");
    m_authSock = qgetenv("SSH_AUTH_SOCK");
    // umask() can only be read by setting it, so 022 is set briefly and the old value is put back
    // at once.
    m_umask = ::umask(022);
    ::umask(m_umask);
}

// Environment and umask are restored before the home is destroyed. Each saved password is removed
// from the keyring even when the test failed halfway.
void TestPassword::cleanup()
{
    ::umask(m_umask);
    restoreVariable("DISPLAY", m_display);
    restoreVariable("PATH", m_path);
    restoreVariable("SSH_AUTH_SOCK", m_authSock);
    for (const QUuid &id : std::as_const(m_savedPasswords))
        KeychainStore::remove(id);
    m_savedPasswords.clear();
    m_settings.reset();
    m_home.reset();
}

// Every test uses the fake ssh and a long settle period unless it overrides these values.
TunnelManagerOptions TestPassword::options() const
{
    TunnelManagerOptions o = m_home->managerOptions(m_settings.get());
    o.sshProgram = m_fakeSsh;
    o.settleSeconds = 250;
    o.backoffBaseSeconds = 100000; // no automatic restart within a test unless it asks for one
    o.backoffCapSeconds = 1000000;
    return o;
}

// hosts.json is written before the manager is constructed, so the file is in place when the
// manager starts. o falls back to options() when not given.
std::unique_ptr<TunnelManager> TestPassword::makeManager(const QList<SSHHost> &stored,
                                                         std::optional<TunnelManagerOptions> o)
{
    m_home->write(u".local/share/Ferrobay/hosts.json"_s, HostJson::encodeList(stored));
    return std::make_unique<TunnelManager>(o.value_or(options()));
}

// identityFile is set on purpose, so passwordModeWiring can check that "-i" is still left out in
// password mode. connectOnStartup is false, so nothing launches before connect().
SSHHost TestPassword::passwordHost(const QString &name) const
{
    SSHHost host;
    host.name = name;
    host.hostname = u"db.example"_s;
    host.username = u"ops"_s;
    host.authMethod = AuthMethod::Password;
    host.identityFile = u"/keys/never-used"_s;
    host.connectOnStartup = false;
    return host;
}

// The id is recorded before saving, so cleanup() removes the entry even if the save is
// interrupted.
void TestPassword::savePassword(const QUuid &id, const QString &password)
{
    m_savedPasswords << id;
    KeychainStore::save(password, id);
}

void TestPassword::setBehaviour(const QString &behaviour) const
{
    m_home->write(u"behaviour"_s, behaviour.toUtf8());
}

// Each fake ssh appends its PID to "starts" before it reads its behaviour, so the list is in
// launch order and is empty until the first launch.
QStringList TestPassword::starts() const
{
    return QString::fromUtf8(readFile(m_home->path() + u"/starts"_s)).split(u'\n', Qt::SkipEmptyParts);
}

// The record for a run is runs/<pid>.<kind>. For example, pid "4242" and kind "answer" read
// runs/4242.answer.
QByteArray TestPassword::recorded(const QString &pid, const QString &kind) const
{
    return readFile(m_home->path() + u"/runs/"_s + pid + u'.' + kind);
}

// Each line is split at its first '=', so values that contain '=' stay whole. Lines without '=' or
// beginning with it are skipped.
QHash<QString, QString> TestPassword::environmentOf(const QString &pid) const
{
    QHash<QString, QString> environment;
    for (const QString &line : QString::fromUtf8(recorded(pid, u"env"_s)).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            environment.insert(line.left(equals), line.mid(equals + 1));
    }
    return environment;
}

QStringList TestPassword::askpassFiles() const
{
    // Hidden and System are included, so a leftover socket or a dangling link with the prefix is
    // counted too.
    return QDir(m_home->runtimeDir()).entryList({u"ferrobay-askpass-*"_s}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

// The rows break naive shell quoting, printf or echo handling, or option parsing, and the last row
// is 3000 characters long.
void TestPassword::askpassAnswersWithThePassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("single quotes") << u"it's 'quoted'"_s;
    QTest::newRow("spaces at both ends") << u"  spaced  out  "_s;
    QTest::newRow("backslashes") << uR"(back\slash \\ \n \t \0 \x41)"_s;
    QTest::newRow("non-ASCII letters") << u"Zürich ключ 日本語 ß 🔑"_s;
    QTest::newRow("shell syntax") << u"$(touch PWNED) `touch PWNED` ${HOME} ; | & > PWNED"_s;
    QTest::newRow("printf directives") << u"%s %n %d %% \\c"_s;
    QTest::newRow("looks like an option") << u"-n"_s;
    QTest::newRow("yes") << u"yes"_s;
    QTest::newRow("long") << QString(3000, u'p');
}

void TestPassword::askpassAnswersWithThePassword()
{
    REQUIRE_KEYRING();
    QFETCH(QString, password);
    password.replace(u"PWNED"_s, m_home->path() + u"/pwned"_s);
    const SSHHost host = passwordHost();
    savePassword(host.id, password);
    auto manager = makeManager({host});
    manager->connect(host);
    QTRY_COMPARE(starts().size(), 1);
    const QString pid = starts().first();
    const QByteArray expected = password.toUtf8() + '\n';
    // As ssh runs it, and as /bin/sh runs it.
    QCOMPARE(recorded(pid, u"answer"_s), expected);
    // The copy of the script is run a second time through /bin/sh directly, so the answer is
    // checked both as ssh runs the program and as the shell runs the text.
    const QString copy = m_home->path() + u"/runs/"_s + pid + u".script"_s;
    QProcess sh;
    sh.start(u"/bin/sh"_s, {copy, u"ops@db.example's password: "_s});
    QVERIFY(sh.waitForFinished(10000));
    QCOMPARE(sh.exitCode(), 0);
    QCOMPARE(sh.readAllStandardOutput(), expected);
    QVERIFY(!QFile::exists(m_home->path() + u"/pwned"_s));

    // The password reaches the script only base64-encoded inside single quotes and is decoded by
    // base64 -d, so no character of it is parsed by the shell. For "pw" the line would hold
    // 'cHc='. The last element is empty because the file ends with a newline, so the command is
    // the element before it.
    const QList<QByteArray> lines = readFile(copy).split('\n');
    QCOMPARE(lines.first(), QByteArray("#!/bin/sh"));
    QCOMPARE(lines.at(lines.size() - 2),
             "printf '%s' '" + password.toUtf8().toBase64() + "' | /usr/bin/base64 -d && printf '\\n'");
    QCOMPARE(lines.last(), QByteArray());

    // ssh asks the same program whether to trust an unknown host key; that is declined.
    sh.start(u"/bin/sh"_s, {copy, hostKeyQuestion});
    // A nonzero exit with no output makes ssh treat the host-key question as declined, instead of
    // receiving the password as an answer.
    QVERIFY(sh.waitForFinished(10000));
    QVERIFY(sh.exitCode() != 0);
    QCOMPARE(sh.readAllStandardOutput(), QByteArray());
    manager->disconnect(host);
}

// The fake ssh asks a second time with the jump host's prompt, as the ssh for ProxyJump would. The
// script prints nothing and exits 1 for any prompt other than the target's.
void TestPassword::jumpHostNeverGetsThePassword()
{
    REQUIRE_KEYRING();
    SSHHost host = passwordHost();
    host.proxyJump = u"ops@jump.example"_s;
    savePassword(host.id, u"target only"_s);
    auto manager = makeManager({host});
    manager->connect(host);
    QTRY_COMPARE(starts().size(), 1);
    const QString pid = starts().first();
    QCOMPARE(recorded(pid, u"answer"_s), QByteArray("target only\n"));
    QCOMPARE(recorded(pid, u"jump-answer"_s), QByteArray());
    QCOMPARE(recorded(pid, u"jump-status"_s), QByteArray("1\n"));
    manager->disconnect(host);
}

// An unset DISPLAY is replaced with "dummy", while one that is set, even to an empty value, is
// passed on unchanged.
void TestPassword::passwordModeWiring_data()
{
    QTest::addColumn<bool>("displaySet");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("expectedDisplay");
    QTest::newRow("DISPLAY unset becomes dummy") << false << QString() << u"dummy"_s;
    QTest::newRow("DISPLAY empty stays empty") << true << QString() << QString();
    QTest::newRow("DISPLAY set is kept") << true << u":7"_s << u":7"_s;
}

void TestPassword::passwordModeWiring()
{
    REQUIRE_KEYRING();
    QFETCH(bool, displaySet);
    QFETCH(QString, display);
    QFETCH(QString, expectedDisplay);
    // This is set before the manager exists, and the launch reads the current environment.
    // cleanup() restores the old value.
    if (displaySet)
        qputenv("DISPLAY", display.toUtf8());
    else
        qunsetenv("DISPLAY");
    const SSHHost host = passwordHost();
    savePassword(host.id, u"pw"_s);
    auto manager = makeManager({host});
    manager->connect(host);
    QTRY_COMPARE(starts().size(), 1);
    const QString pid = starts().first();

    const QStringList args = QString::fromUtf8(recorded(pid, u"args"_s)).split(u'\n', Qt::SkipEmptyParts);
    // The password-mode options are prepended by the launch. sshArguments(host) itself does not
    // contain them, so the rest must equal it exactly.
    QCOMPARE(args.mid(0, 4), passwordModeOptions);
    QCOMPARE(args.mid(4), manager->sshArguments(host));
    QVERIFY(!args.contains(u"-i"_s));

    const QHash<QString, QString> environment = environmentOf(pid);
    // The name is "ferrobay-askpass-", an upper-case UUID with hyphens, then ".sh". One script is
    // in the runtime directory while ssh runs.
    static const QRegularExpression scriptName(u"^ferrobay-askpass-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.sh$"_s);
    const QFileInfo script(environment.value(u"SSH_ASKPASS"_s));
    QCOMPARE(script.absolutePath(), QFileInfo(m_home->runtimeDir()).absoluteFilePath());
    QVERIFY2(scriptName.match(script.fileName()).hasMatch(), qPrintable(script.fileName()));
    // With SSH_ASKPASS_REQUIRE=force, OpenSSH uses the askpass program even when a terminal is
    // present.
    QCOMPARE(environment.value(u"SSH_ASKPASS_REQUIRE"_s), u"force"_s);
    QVERIFY(environment.contains(u"DISPLAY"_s));
    QCOMPARE(environment.value(u"DISPLAY"_s), expectedDisplay);
    QCOMPARE(askpassFiles(), QStringList{script.fileName()});
    manager->disconnect(host);
}

// The std::optional separates a password that was never stored from one stored as an empty string.
// In both cases, and for a key host that has a password stored, no askpass is set up.
void TestPassword::withoutPasswordNoAskpass_data()
{
    QTest::addColumn<AuthMethod>("auth");
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::newRow("password host without a stored password") << AuthMethod::Password << std::optional<QString>();
    QTest::newRow("password host with an empty password") << AuthMethod::Password << std::optional<QString>(QString());
    QTest::newRow("key host with a stored password") << AuthMethod::Key << std::optional<QString>(u"pw"_s);
}

void TestPassword::withoutPasswordNoAskpass()
{
    REQUIRE_KEYRING();
    QFETCH(AuthMethod, auth);
    QFETCH(std::optional<QString>, stored);
    SSHHost host = passwordHost();
    host.authMethod = auth;
    if (stored)
        savePassword(host.id, *stored);
    auto manager = makeManager({host});
    manager->connect(host);
    QTRY_COMPARE(starts().size(), 1);
    const QString pid = starts().first();
    const QHash<QString, QString> environment = environmentOf(pid);
    QVERIFY(!environment.contains(u"SSH_ASKPASS"_s));
    QVERIFY(!environment.contains(u"SSH_ASKPASS_REQUIRE"_s));
    const QStringList args = QString::fromUtf8(recorded(pid, u"args"_s)).split(u'\n', Qt::SkipEmptyParts);
    // With no askpass, ssh gets exactly sshArguments(host), with no password-mode options.
    QCOMPARE(args, manager->sshArguments(host));
    QVERIFY(askpassFiles().isEmpty());
    manager->disconnect(host);
}

// 0177 takes away the owner's execute bit and 0277 also the write bit. The script must still end
// up 700, so its mode is set explicitly and does not come from the umask.
void TestPassword::scriptIsPrivateWhateverTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 000") << 000;
    QTest::newRow("umask 077") << 077;
    QTest::newRow("umask 177 (no execute)") << 0177;
    QTest::newRow("umask 277 (read only)") << 0277;
}

void TestPassword::scriptIsPrivateWhateverTheUmask()
{
    REQUIRE_KEYRING();
    QFETCH(int, mask);
    const SSHHost host = passwordHost();
    savePassword(host.id, u"pw"_s);
    auto manager = makeManager({host});
    ::umask(mode_t(mask));
    manager->connect(host);
    QTRY_COMPARE(starts().size(), 1);
    ::umask(m_umask);
    const QString pid = starts().first();
    // The fake ssh records the mode as "%a %u", and both the mode and the owner are checked, the
    // owner against the effective uid.
    QCOMPARE(recorded(pid, u"mode"_s), u"700 %1\n"_s.arg(::geteuid()).toUtf8());
    QCOMPARE(recorded(pid, u"answer"_s), QByteArray("pw\n"));
    manager->disconnect(host);
}

void TestPassword::scriptGoneAfterEveryEnd_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("ssh ends") << u"ssh ends"_s;
    QTest::newRow("disconnect") << u"disconnect"_s;
    QTest::newRow("terminate all") << u"terminate all"_s;
    QTest::newRow("delete host") << u"delete host"_s;
    QTest::newRow("manager destroyed") << u"manager destroyed"_s;
    // Each row ends the run a different way: ssh exits by itself, the host is disconnected or
    // deleted, all processes are terminated, the manager is destroyed, or ssh cannot be started at
    // all.
    QTest::newRow("launch fails") << u"launch fails"_s;
}

void TestPassword::scriptGoneAfterEveryEnd()
{
    REQUIRE_KEYRING();
    QFETCH(QString, end);
    const SSHHost host = passwordHost();
    savePassword(host.id, u"pw"_s);
    TunnelManagerOptions o = options();
    // A program that does not exist makes the launch fail. The check right after the Error status
    // requires the script to be gone by the time that status is reported.
    if (end == u"launch fails"_s)
        o.sshProgram = m_home->path() + u"/no-such-ssh"_s;
    if (end == u"ssh ends"_s)
        setBehaviour(u"fail:Permission denied (password)."_s);
    auto manager = makeManager({host}, o);
    manager->connect(host);

    if (end == u"launch fails"_s) {
        QTRY_COMPARE(manager->status(host.id).kind, ConnectionStatus::Error);
        QVERIFY(askpassFiles().isEmpty());
        return;
    }
    QTRY_COMPARE(starts().size(), 1);
    QCOMPARE(recorded(starts().first(), u"answer"_s), QByteArray("pw\n"));
    if (end == u"disconnect"_s)
        manager->disconnect(host);
    else if (end == u"terminate all"_s)
        manager->terminateAllProcesses();
    else if (end == u"delete host"_s)
        manager->deleteHost(host.id);
    else if (end == u"manager destroyed"_s)
        manager.reset();
    // QTRY is used because removal may follow the end of the process asynchronously.
    QTRY_VERIFY(askpassFiles().isEmpty());
    if (manager)
        QTRY_COMPARE(manager->runningProcessCount(), 0);
}

void TestPassword::eachStartHasItsOwnScript()
{
    REQUIRE_KEYRING();
    const SSHHost host = passwordHost();
    savePassword(host.id, u"pw"_s);
    setBehaviour(u"fail:Permission denied (password)."_s);
    TunnelManagerOptions o = options();
    // A 1 s backoff makes the always failing ssh restart quickly, so three or more starts happen
    // within the test's timeout.
    o.backoffBaseSeconds = 1;
    o.backoffCapSeconds = 1;
    auto manager = makeManager({host}, o);
    manager->connect(host);
    QTRY_VERIFY(starts().size() >= 3);
    manager->disconnect(host);
    QSet<QString> scripts;
    for (const QString &pid : starts()) {
        QCOMPARE(recorded(pid, u"answer"_s), QByteArray("pw\n"));
        scripts.insert(environmentOf(pid).value(u"SSH_ASKPASS"_s));
    }
    // Each start must have had its own SSH_ASKPASS path: fewer distinct paths than starts would
    // mean a script was reused.
    QCOMPARE(scripts.size(), starts().size());
    QTRY_VERIFY(askpassFiles().isEmpty());
}

// A manager removes leftover askpass scripts when it is created. Only the well-formed name and the
// symlink go away, and the link's target keeps its content. The upper-case name, the wrong suffix,
// the directory, another user's file and the unrelated file stay. No keyring is needed.
void TestPassword::staleScriptsRemovedAtStart()
{
    const QString run = m_home->runtimeDir() + u'/';
    m_home->write(u"run/ferrobay-askpass-6F9619FF-8B86-D011-B42D-00C04FC964FF.sh"_s, "#!/bin/sh\n");
    m_home->write(u"run/unrelated.sh"_s, "x");
    m_home->write(u"run/ferrobay-askpass-notes.txt"_s, "x");
    m_home->write(u"run/FERROBAY-ASKPASS-SHOUTED.SH"_s, "x");
    QDir().mkpath(run + u"ferrobay-askpass-folder.sh"_s);
    const QString outside = m_home->write(u"outside.txt"_s, "keep me");
    QFile::link(outside, run + u"ferrobay-askpass-link.sh"_s);
    const bool root = ::geteuid() == 0;
    const QString foreign = run + u"ferrobay-askpass-of-another-user.sh"_s;
    if (root) {
        m_home->write(u"run/ferrobay-askpass-of-another-user.sh"_s, "x");
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }

    auto manager = makeManager({});
    // The expected list is in the case-sensitive order of QDir::Name, so the upper-case name comes
    // first.
    QStringList expected = {u"FERROBAY-ASKPASS-SHOUTED.SH"_s, u"ferrobay-askpass-folder.sh"_s, u"ferrobay-askpass-notes.txt"_s};
    if (root)
        expected << u"ferrobay-askpass-of-another-user.sh"_s;
    expected << u"unrelated.sh"_s;
    QCOMPARE(QDir(run).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
    QCOMPARE(readFile(outside), QByteArray("keep me"));
    // The check for another user's file needs root to set up. Without root everything else has
    // already been checked, and the skip is reported last.
    if (!root)
        QSKIP("files of another user need root to create; the rest passed");
}

void TestPassword::passwordNeverLeaks()
{
    REQUIRE_KEYRING();
    // The password is looked for both raw and base64-encoded, since the script holds it in the
    // encoded form.
    const QString password = u"Leak-Probe ключ 'x' 5f3c"_s;
    const QList<QByteArray> secrets = {password.toUtf8(), password.toUtf8().toBase64()};
    const SSHHost host = passwordHost();
    savePassword(host.id, password);
    setBehaviour(u"fail:Permission denied (password)."_s);
    auto manager = makeManager({host});
    QStringList statuses;
    // Every message is collected as it changes, because intermediate ones are overwritten in
    // status().
    QObject::connect(manager.get(), &TunnelManager::statusChanged, this, [&](const QUuid &id) {
        statuses << manager->status(id).message;
    });
    manager->connect(host);
    // A "Reconnecting" status shows the failure was handled and a retry scheduled. The huge
    // backoff keeps it to one start.
    QTRY_VERIFY(manager->status(host.id).message.startsWith(u"Reconnecting"_s));
    manager->disconnect(host);
    QCOMPARE(starts().size(), 1);
    const QString pid = starts().first();
    QCOMPARE(recorded(pid, u"answer"_s), password.toUtf8() + '\n');

    const QByteArray log = readFile(manager->logFilePath(host));
    QVERIFY(log.contains("Permission denied"));
    // Neither form may appear in ssh's arguments, its environment, the host's log, any status
    // message or the ssh command shown to the user.
    const QList<QByteArray> places = {recorded(pid, u"args"_s), recorded(pid, u"env"_s), log,
                                      statuses.join(u'\n').toUtf8(), manager->sshCommand(host).toUtf8()};
    for (const QByteArray &place : places) {
        for (const QByteArray &secret : secrets)
            QVERIFY2(!place.contains(secret), place.constData());
    }
}

void TestPassword::loadingEndsWithTheHost_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expectedStarts");
    QTest::newRow("disconnect") << u"disconnect"_s << 0;
    QTest::newRow("delete host") << u"delete host"_s << 0;
    QTest::newRow("terminate all") << u"terminate all"_s << 0;
    QTest::newRow("manager destroyed") << u"manager destroyed"_s << 0;
    // Ending actions taken while the password is still loading must prevent any launch. A second
    // connect and a disconnect followed by connect must each lead to exactly one launch.
    QTest::newRow("connect again") << u"connect again"_s << 1;
    QTest::newRow("restart") << u"restart"_s << 1;
}

void TestPassword::loadingEndsWithTheHost()
{
    REQUIRE_KEYRING();
    QFETCH(QString, action);
    QFETCH(int, expectedStarts);
    const SSHHost host = passwordHost();
    savePassword(host.id, u"pw"_s);
    auto manager = makeManager({host});
    manager->connect(host);
    // The keyring's answer cannot have arrived yet: it comes through the event loop.
    QCOMPARE(manager->status(host.id).kind, ConnectionStatus::Connecting);
    // No process exists before the password arrives. The launch waits for the keyring answer.
    QCOMPARE(manager->runningProcessCount(), 0);
    if (action == u"disconnect"_s) {
        manager->disconnect(host);
    } else if (action == u"delete host"_s) {
        manager->deleteHost(host.id);
    } else if (action == u"terminate all"_s) {
        manager->terminateAllProcesses();
    } else if (action == u"manager destroyed"_s) {
        manager.reset();
    } else if (action == u"connect again"_s) {
        manager->connect(host);
    } else if (action == u"restart"_s) {
        manager->disconnect(host);
        manager->connect(host);
    }
    // The keyring answers in order: once this answer is in, the earlier ones have been sent.
    KeychainStore::load(QUuid::createUuid());
    QTest::qWait(20);
    if (manager)
        QCOMPARE(manager->runningProcessCount(), expectedStarts);
    if (expectedStarts == 0) {
        QTest::qWait(100);
        QCOMPARE(starts().size(), 0);
        // After terminateAllProcesses the status is not checked. The other ending actions must
        // leave the host Disconnected.
        if (manager && action != u"terminate all"_s)
            QCOMPARE(manager->status(host.id).kind, ConnectionStatus::Disconnected);
        return;
    }
    QTRY_COMPARE(starts().size(), expectedStarts);
    QCOMPARE(recorded(starts().first(), u"answer"_s), QByteArray("pw\n"));
    // Still Connecting, because the settle period from options() has not passed yet.
    QCOMPARE(manager->status(host.id).kind, ConnectionStatus::Connecting);
    manager->disconnect(host);
}

// The socket from the environment is used when it is set and non-empty. Otherwise the value
// printed by systemctl is used.
void TestPassword::agentSocketOnlyWhenMissing_data()
{
    QTest::addColumn<std::optional<QString>>("inEnvironment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set: no lookup") << std::optional<QString>(u"/run/from-environment"_s) << u"/run/from-environment"_s;
    QTest::newRow("unset: systemd's") << std::optional<QString>() << u"/run/from-systemd"_s;
    QTest::newRow("empty: systemd's") << std::optional<QString>(QString()) << u"/run/from-systemd"_s;
}

void TestPassword::agentSocketOnlyWhenMissing()
{
    QFETCH(std::optional<QString>, inEnvironment);
    QFETCH(QString, expected);
    const QString runs = m_home->path() + u"/systemctl-runs"_s;
    // The fake systemctl logs every run to "runs" and prints one SSH_AUTH_SOCK line. It is first
    // on PATH for this test, and cleanup() restores PATH.
    const QString systemctl = m_home->write(
        u"bin/systemctl"_s,
        "#!/bin/sh\necho run >> '" + QFile::encodeName(runs) + "'\nprintf 'SSH_AUTH_SOCK=/run/from-systemd\\n'\n");
    QFile::setPermissions(systemctl, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    qputenv("PATH", QFile::encodeName(m_home->path() + u"/bin"_s) + ':' + m_path);
    if (inEnvironment)
        qputenv("SSH_AUTH_SOCK", inEnvironment->toUtf8());
    else
        qunsetenv("SSH_AUTH_SOCK");
    if (!inEnvironment || inEnvironment->isEmpty()) {
        // The very first lookup may give up waiting on a slow machine; wait for the answer here.
        QTRY_COMPARE(AgentSocket::lookup(), expected);
    }

    SSHHost host = passwordHost();
    // A key host, so the launch needs an agent socket.
    host.authMethod = AuthMethod::Key;
    auto manager = makeManager({host});
    manager->connect(host);
    QTRY_COMPARE(starts().size(), 1);
    QCOMPARE(environmentOf(starts().first()).value(u"SSH_AUTH_SOCK"_s), expected);
    // When the environment already supplies a socket, systemctl must never run, and the missing
    // "runs" file shows that.
    if (inEnvironment && !inEnvironment->isEmpty()) {
        QTest::qWait(50);
        QVERIFY(!QFile::exists(runs));
    }
    manager->disconnect(host);
}

void TestPassword::realPasswordLogin_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("quotes, backslash, shell syntax, Cyrillic") << firstUser << firstPassword << true;
    QTest::newRow("leading spaces, escapes, CJK") << secondUser << secondPassword << true;
    QTest::newRow("wrong password is refused") << firstUser << secondPassword << false;
}

// Needs root, both test users and openssh-server. The password is saved in the keyring and sent to
// a real sshd by /usr/bin/ssh.
void TestPassword::realPasswordLogin()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    REQUIRE_KEYRING();
    if (::geteuid() != 0 || !::getpwnam(firstUser.toUtf8().constData()) || !::getpwnam(secondUser.toUtf8().constData()))
        QSKIP("needs root and the test users of scripts/test-setup (run through scripts/run-tests as root)");
    if (!SshdFixture::available())
        QSKIP("needs openssh-server");

    SshdFixture sshd({.passwordAuthentication = true, .extraLines = {}});
    QVERIFY2(sshd.start(), qPrintable(sshd.error()));
    QTcpServer target;
    QVERIFY(target.listen(QHostAddress::LocalHost, 0));

    SSHHost host = sshd.passwordHost(user);
    // A local port is forwarded through sshd to a QTcpServer, and the ping/pong exchange below
    // proves the tunnel carries data both ways.
    ForwardingRule forward;
    forward.bindAddress = u"127.0.0.1"_s;
    forward.bindPort = SshdFixture::freePort();
    forward.targetAddress = u"127.0.0.1"_s;
    forward.targetPort = target.serverPort();
    host.forwardingRules = {forward};
    savePassword(host.id, password);

    TunnelManagerOptions o = options();
    o.sshProgram = u"/usr/bin/ssh"_s;
    // A refused password takes ssh about 2 s (PAM's delay); only a login outlives 5 s.
    o.settleSeconds = 5000;
    auto manager = makeManager({host}, o);
    // Records whether Connected was ever reported, so the wrong-password row can show it never
    // looked connected, not even briefly.
    bool everConnected = false;
    QObject::connect(manager.get(), &TunnelManager::statusChanged, this, [&](const QUuid &) {
        everConnected = everConnected || manager->status(host.id).kind == ConnectionStatus::Connected;
    });
    manager->connect(host);

    // A refused login must turn into a "Reconnecting" status naming the "Permission denied" error,
    // and disconnecting must still remove the script.
    if (!accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(manager->status(host.id).message.startsWith(u"Reconnecting"_s), 30000);
        QVERIFY2(manager->status(host.id).message.contains(u"Permission denied"_s),
                 qPrintable(manager->status(host.id).message));
        QVERIFY(!everConnected);
        manager->disconnect(host);
        QTRY_VERIFY(askpassFiles().isEmpty());
        return;
    }

    QTRY_COMPARE_WITH_TIMEOUT(manager->status(host.id).kind, ConnectionStatus::Connected, 30000);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(forward.bindPort));
    QTRY_VERIFY_WITH_TIMEOUT(target.hasPendingConnections(), 10000);
    QTcpSocket *served = target.nextPendingConnection();
    client.write("ping");
    QTRY_COMPARE_WITH_TIMEOUT(served->bytesAvailable(), qint64(4), 10000);
    QCOMPARE(served->readAll(), QByteArray("ping"));
    served->write("pong");
    QTRY_COMPARE_WITH_TIMEOUT(client.bytesAvailable(), qint64(4), 10000);
    QCOMPARE(client.readAll(), QByteArray("pong"));

    manager->disconnect(host);
    QTRY_VERIFY(askpassFiles().isEmpty());
    QTRY_COMPARE(manager->runningProcessCount(), 0);
}

void TestPassword::unknownHostKeyIsDeclined()
{
    REQUIRE_KEYRING();
    if (!SshdFixture::available())
        QSKIP("needs openssh-server");
    SshdFixture sshd;
    QVERIFY2(sshd.start(), qPrintable(sshd.error()));
    SSHHost host = sshd.passwordHost(sshd.userName());
    host.strictHostKeyChecking = true;
    // known_hosts points into the test home and does not exist yet. With strict checking an
    // unknown key needs an answer, and the saved password "yes" would be one if the script passed
    // it to the host-key question.
    host.customOptions = u"UserKnownHostsFile="_s + m_home->path() + u"/known_hosts"_s;
    savePassword(host.id, u"yes"_s);

    TunnelManagerOptions o = options();
    o.sshProgram = u"/usr/bin/ssh"_s;
    // Asking again and again keeps ssh alive; it must not live long enough to look connected.
    o.settleSeconds = 20000;
    auto manager = makeManager({host}, o);
    manager->connect(host);
    QTRY_VERIFY_WITH_TIMEOUT(manager->status(host.id).message.startsWith(u"Reconnecting"_s), 15000);
    QVERIFY2(manager->status(host.id).message.contains(u"Host key verification failed."_s),
             qPrintable(manager->status(host.id).message));
    // No known_hosts file means the key was never accepted and stored.
    QVERIFY(!QFile::exists(m_home->path() + u"/known_hosts"_s));
    manager->disconnect(host);
}

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
