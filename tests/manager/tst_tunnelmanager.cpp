/*
 * Exercises TunnelManager against a shell script that stands in for ssh: each run appends its
 * arguments and pid to files in the test home, then stays up or exits 255 with a chosen stderr
 * text, as the mode file says. init builds a fresh home, settings file and script for every test.
 * makeManager writes any stored hosts before constructing the manager, so loading, backups and
 * startup connects all see that file. Tests drive connect, disconnect, toggle and setHosts, then
 * read statuses, the countdown texts that recordCountdowns gathers, the args file and the logs.
 * Option overrides (settle time, backoff values, a fixed clock) make the timed states reachable
 * quickly.
 */
#include "manager/TunnelManager.h"
#include "model/HostJson.h"

#include "FileSizeLimit.h"
#include "PipeUnblocker.h"
#include "TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTimeZone>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A stand-in for ssh whose behaviour a test switches through a file: it records its
// arguments and pid, then either stays up or fails with a message on stderr.
const char fakeSshScript[] = R"(#!/bin/sh
printf '%s\n' "$*" >> "DIR/args"
echo $$ >> "DIR/pids"
mode=$(cat "DIR/mode" 2>/dev/null)
case "$mode" in
  fail:*) printf '%s\n' "${mode#fail:}" >&2; exit 255 ;;
  quiet) printf 'debug1: reading configuration\nWarning: Permanently added host\n' >&2; exit 255 ;;
  *) exec sleep 1000 ;;
esac
)";

// Returns an empty string when the file cannot be opened, so an args file that was never written
// counts as zero started runs.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Each slot runs between init and cleanup, so every test gets its own home, settings file and fake
// ssh.
class TestTunnelManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void arguments_data();
    void arguments();
    void copyableCommand();

    void startsEmptyWithoutHostsFile();
    void undecodableHostsFileGivesEmptyList();
    void readableHostsFileKeepsNoCopy_data();
    void readableHostsFileKeepsNoCopy();
    void hostsFileThatIsNoRegularFile_data();
    void hostsFileThatIsNoRegularFile();
    void saveOnFullDiskKeepsHostsFile_data();
    void saveOnFullDiskKeepsHostsFile();
    void duplicateIdsGetNewOnes();
    void settingsAreReadAndStored();
    void deleteUnknownIdStillSaves();
    void deleteStopsAndRemoves();

    void connectTwiceStartsOneProcess();
    void emptyHostnameIsAnError();
    void optionLikeTargetNeverStartsSsh_data();
    void optionLikeTargetNeverStartsSsh();
    void reconnectNeverComesEarly();
    void launchFailureIsAnErrorWithoutRetry();
    void aliveAfterSettleIsConnected();
    void earlyExitGoesToCountdownWithReason();
    void backoffDoublesUpToCap();
    void dropAfterConnectedRestartsAtBase();
    void reasonComesFromThisRunOnly();
    void reasonWithoutMeaningfulLines();
    void reasonPrefersSshsOwnLine_data();
    void reasonPrefersSshsOwnLine();
    void reasonSaysTheSignal_data();
    void reasonSaysTheSignal();
    void reasonIsThisRunsOwnInASharedLog();
    void logHasHeaderOutputAndExitLine();
    void slashInNameStaysInLogFolder();
    void logFileNames_data();
    void logFileNames();
    void overlongNameStillLogs();
    void disconnectStopsWithoutRetry();
    void disconnectDuringCountdownCancelsIt();
    void toggleDuringCountdownConnectsAtOnce();
    void reconnectUsesEditedHost();
    void deletedDuringCountdownIsNotReconnected();
    void startupConnectsQualifyingHosts();
    void jumpSwitchRestartsActiveHostsOnly();
    void terminateAllStopsEverything();

    void portConflicts_data();
    void portConflicts();
    void suggestedDynamicPort_data();
    void suggestedDynamicPort();
    void uptime_data();
    void uptime();

private:
    TunnelManagerOptions options() const;
    std::unique_ptr<TunnelManager> makeManager(const QList<SSHHost> &stored = {},
                                               std::optional<TunnelManagerOptions> o = std::nullopt);
    SSHHost fakeHost(const QString &name = u"Office DB"_s) const;
    void setMode(const QString &mode) const;
    QStringList recordedArguments() const;
    int startedProcesses() const;
    /// Every countdown text the host shows from now on, in order.
    std::shared_ptr<QStringList> recordCountdowns(TunnelManager *manager, const QUuid &id);

    // The temporary home that holds the hosts file, the logs, the fake script and its args, pids
    // and mode files.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    QString m_fakeSsh;
};

void TestTunnelManager::init()
{
    m_home = std::make_unique<TestHome>();
    // Settings live inside the home, so stored values never leak from one test into the next.
    m_settings = std::make_unique<QSettings>(m_home->settingsFile(), QSettings::IniFormat);
    QString script = QString::fromLatin1(fakeSshScript);
    // DIR becomes this test's home, so every run of the script records into the files that
    // recordedArguments and setMode use.
    script.replace(u"DIR"_s, m_home->path());
    m_fakeSsh = m_home->write(u"bin/fake-ssh"_s, script.toUtf8());
    // Owner read and execute only, which is all the manager needs to start the script.
    QFile::setPermissions(m_fakeSsh, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

void TestTunnelManager::cleanup()
{
    // Torn down in the reverse order of init; the settings refer to a file inside the home.
    m_settings.reset();
    m_home.reset();
}

TunnelManagerOptions TestTunnelManager::options() const
{
    TunnelManagerOptions o = m_home->managerOptions(m_settings.get());
    // Every manager built from these options starts the fake script in place of ssh.
    o.sshProgram = m_fakeSsh;
    o.settleSeconds = 250; // long enough that a failing fake never counts as connected
    return o;
}

std::unique_ptr<TunnelManager> TestTunnelManager::makeManager(const QList<SSHHost> &stored,
                                                              std::optional<TunnelManagerOptions> o)
{
    // The file is written only for a non-empty list, so a call without hosts leaves the file
    // alone. That can be a file the test prepared itself, one written by an earlier manager, or
    // none.
    if (!stored.isEmpty())
        m_home->write(u".local/share/Ferrobay/hosts.json"_s, HostJson::encodeList(stored));
    // A test passes options only when it overrides something; the rest get options().
    return std::make_unique<TunnelManager>(o.value_or(options()));
}

// Only name and hostname are set. connectOnStartup is off, so constructing a manager with these
// hosts starts nothing by itself.
SSHHost TestTunnelManager::fakeHost(const QString &name) const
{
    SSHHost host;
    host.name = name;
    host.hostname = u"db.example"_s;
    host.connectOnStartup = false;
    return host;
}

// The script reads the mode when it starts, so a change affects later runs only; a run already
// sleeping stays up.
void TestTunnelManager::setMode(const QString &mode) const
{
    m_home->write(u"mode"_s, mode.toUtf8());
}

// The script appends one line of arguments per start, so the line count is the number of runs;
// SkipEmptyParts drops the empty part after the final newline.
QStringList TestTunnelManager::recordedArguments() const
{
    return readFile(m_home->path() + u"/args"_s).split(u'\n', Qt::SkipEmptyParts);
}

int TestTunnelManager::startedProcesses() const
{
    return recordedArguments().size();
}

// The list is shared with the lambda, which lives as long as the connection to the manager, past
// the end of this function.
std::shared_ptr<QStringList> TestTunnelManager::recordCountdowns(TunnelManager *manager, const QUuid &id)
{
    auto texts = std::make_shared<QStringList>();
    // The manager is both the sender and the context object, so the lambda is dropped with it and
    // never runs against a destroyed manager.
    connect(manager, &TunnelManager::statusChanged, manager, [manager, id, texts](const QUuid &changed) {
        const QString message = manager->status(id).message;
        // Only changes for this host that carry a countdown text are kept. A repeated text is
        // appended again, so the list holds one entry per signal, not one per distinct message.
        if (changed == id && message.startsWith(u"Reconnecting"_s))
            texts->append(message);
    });
    return texts;
}

void TestTunnelManager::arguments_data()
{
    QTest::addColumn<SSHHost>("host");
    QTest::addColumn<bool>("performance");
    QTest::addColumn<QString>("globalJump");
    QTest::addColumn<bool>("globalJumpEnabled");
    QTest::addColumn<QStringList>("expected");

    // Host key checks are switched off unless strictHostKeyChecking is set, as the password and
    // tilde rows show.
    const QStringList noChecks = {u"-o"_s, u"StrictHostKeyChecking=no"_s, u"-o"_s, u"UserKnownHostsFile=/dev/null"_s};
    // The keepalive and timeout options come with every host, the alias row included.
    const QStringList alive = {u"-o"_s, u"ServerAliveInterval=60"_s, u"-o"_s, u"ServerAliveCountMax=3"_s,
                               u"-o"_s, u"ConnectTimeout=30"_s};

    SSHHost plain;
    plain.hostname = u"db.example"_s;
    // A host with only a hostname gets -N, the default port 22, no host key checks, the keepalives
    // and the bare hostname.
    QTest::newRow("default host") << plain << false << QString() << false
                                  << QStringList{u"-N"_s, u"-p"_s, u"22"_s} + noChecks + alive + QStringList{u"db.example"_s};

    SSHHost alias = plain;
    alias.useSSHConfigAlias = true;
    alias.proxyJump = u"jump"_s;
    alias.port = 2200;
    alias.username = u"ops"_s;
    alias.identityFile = u"/k"_s;
    // A config alias gets only -N, the keepalives and the alias. Port, user, identity, its own
    // jump host, the enabled global jump host and the host key options are all left to the ssh
    // config.
    QTest::newRow("alias skips port, jump, identity and host keys") << alias << false << u"gj"_s << true
                                                                   << QStringList{u"-N"_s} + alive + QStringList{u"db.example"_s};

    SSHHost ownJump = plain;
    ownJump.proxyJump = u"bastion"_s;
    ownJump.username = u"ops"_s;
    // The user becomes a user@host target. -J comes after the host key options and before the
    // keepalives.
    QTest::newRow("own jump host wins over the global one")
        << ownJump << false << u"global"_s << true
        << QStringList{u"-N"_s, u"-p"_s, u"22"_s} + noChecks + QStringList{u"-J"_s, u"bastion"_s} + alive + QStringList{u"ops@db.example"_s};
    QTest::newRow("enabled global jump host") << plain << false << u"global"_s << true
        << QStringList{u"-N"_s, u"-p"_s, u"22"_s} + noChecks + QStringList{u"-J"_s, u"global"_s} + alive + QStringList{u"db.example"_s};
    // Being enabled is not enough: an empty global jump host adds no -J.
    QTest::newRow("enabled but empty global jump host") << plain << false << QString() << true
        << QStringList{u"-N"_s, u"-p"_s, u"22"_s} + noChecks + alive + QStringList{u"db.example"_s};
    QTest::newRow("disabled global jump host") << plain << false << u"global"_s << false
        << QStringList{u"-N"_s, u"-p"_s, u"22"_s} + noChecks + alive + QStringList{u"db.example"_s};

    SSHHost password = plain;
    password.authMethod = AuthMethod::Password;
    password.identityFile = u"/keys/id"_s;
    password.strictHostKeyChecking = true;
    password.noSessionRequest = false;
    // Three settings each drop something: password authentication drops -i, strict checking drops
    // the host key options, and noSessionRequest false drops -N.
    QTest::newRow("password host gets no identity") << password << false << QString() << false
        << QStringList{u"-p"_s, u"22"_s} + alive + QStringList{u"db.example"_s};

    SSHHost full = plain;
    full.compression = true;
    full.identityFile = u"/keys/id"_s;
    full.serverAliveInterval = 0;
    // Non-positive values such as 0 and -3 are passed on as they are.
    full.connectTimeout = -3;
    ForwardingRule local;
    local.bindPort = 8080;
    local.targetAddress = u"db.internal"_s;
    local.targetPort = 5432;
    ForwardingRule disabled = local;
    disabled.enabled = false;
    ForwardingRule portless = local;
    portless.bindPort = 0;
    ForwardingRule targetless = local;
    targetless.targetAddress.clear();
    ForwardingRule dynamic;
    dynamic.type = ForwardingType::Dynamic;
    dynamic.bindAddress = u"127.0.0.1"_s;
    dynamic.bindPort = 1080;
    // Of these five rules only the local and the dynamic one are used, in rule order. The disabled
    // one, the one bound to port 0 and the one without a target are left out.
    full.forwardingRules = {disabled, local, portless, targetless, dynamic};
    // Custom options are split into lines, each trimmed, with blank lines dropped; every remaining
    // line becomes one -o argument.
    full.customOptions = u"  ExitOnForwardFailure=yes \n\n   \n\tTCPKeepAlive=no"_s;
    // Compression and performance mode together add -C and the GSSAPI, cipher and IPQoS options,
    // after the keepalives and before the forwards.
    QTest::newRow("rules, compression, performance, custom options")
        << full << true << QString() << false
        << QStringList{u"-N"_s, u"-p"_s, u"22"_s, u"-i"_s, u"/keys/id"_s} + noChecks
               + QStringList{u"-o"_s, u"ServerAliveInterval=0"_s, u"-o"_s, u"ServerAliveCountMax=3"_s,
                             u"-o"_s, u"ConnectTimeout=-3"_s, u"-C"_s,
                             u"-o"_s, u"GSSAPIAuthentication=no"_s,
                             u"-o"_s, u"Ciphers=aes128-gcm@openssh.com,chacha20-poly1305@openssh.com,aes256-gcm@openssh.com"_s,
                             u"-o"_s, u"IPQoS=lowdelay throughput"_s,
                             u"-L"_s, u"8080:db.internal:5432"_s, u"-D"_s, u"127.0.0.1:1080"_s,
                             u"-o"_s, u"ExitOnForwardFailure=yes"_s, u"-o"_s, u"TCPKeepAlive=no"_s,
                             u"db.example"_s};

    SSHHost tilde = plain;
    tilde.identityFile = u"~/.ssh/id_ed25519"_s;
    tilde.strictHostKeyChecking = true;
    // HOME/ is a placeholder that arguments() replaces with the real home folder: a leading ~ in
    // the identity path is expanded in the argument list.
    QTest::newRow("identity tilde expands") << tilde << false << QString() << false
        << QStringList{u"-N"_s, u"-p"_s, u"22"_s, u"-i"_s, u"HOME/.ssh/id_ed25519"_s} + alive + QStringList{u"db.example"_s};
}

void TestTunnelManager::arguments()
{
    QFETCH(SSHHost, host);
    QFETCH(bool, performance);
    QFETCH(QString, globalJump);
    QFETCH(bool, globalJumpEnabled);
    QFETCH(QStringList, expected);
    // Only the tilde row contains the placeholder; every other row is unchanged by this.
    expected.replaceInStrings(u"HOME/"_s, QDir::homePath() + u'/');
    auto manager = makeManager();
    manager->setPerformanceMode(performance);
    manager->setGlobalProxyJump(globalJump);
    manager->setGlobalProxyJumpEnabled(globalJumpEnabled);
    // sshArguments gives the argument list without the program name.
    QCOMPARE(manager->sshArguments(host), expected);
}

void TestTunnelManager::copyableCommand()
{
    auto manager = makeManager();
    manager->setPerformanceMode(true);
    SSHHost host = fakeHost();
    host.identityFile = u"~/.ssh/id"_s;
    host.username = u"ops"_s;
    // Unlike sshArguments, the copyable command keeps the identity's ~ and starts with a plain
    // ssh.
    const QString command = manager->sshCommand(host);
    QVERIFY(command.startsWith(u"ssh -N -p 22 -i ~/.ssh/id -o StrictHostKeyChecking=no"_s));
    // The IPQoS value with its space shows up unquoted inside the command line.
    QVERIFY(command.contains(u" -o IPQoS=lowdelay throughput "_s));
    QVERIFY(command.endsWith(u" ops@db.example"_s));

    host.authMethod = AuthMethod::Password;
    // A password host gets no identity-only option in the copyable command either.
    QVERIFY(!manager->sshCommand(host).contains(u"IdentitiesOnly"_s));
}

void TestTunnelManager::startsEmptyWithoutHostsFile()
{
    auto manager = makeManager();
    QVERIFY(manager->hosts().isEmpty());
    // Construction creates the data and log folders but no hosts file; only save writes one.
    QVERIFY(QDir(m_home->dataDir()).exists());
    QVERIFY(QDir(m_home->logDir()).exists());
    QVERIFY(!QFile::exists(m_home->dataDir() + u"/hosts.json"_s));
    manager->save();
    // An empty host list is saved as an empty JSON array.
    QCOMPARE(readFile(m_home->dataDir() + u"/hosts.json"_s), u"[]"_s);
}

void TestTunnelManager::undecodableHostsFileGivesEmptyList()
{
    // The first entry would decode on its own, but the rule type in the second makes the whole
    // list fail: the manager starts with no hosts, not with part of the list.
    const QByteArray corrupt = R"([{"name":"a"},{"forwardingRules":[{"type":"Socks"}]}])";
    const QString hostsFile = m_home->write(u".local/share/Ferrobay/hosts.json"_s, corrupt);
    // An earlier start in the same second kept its copy already.
    const QString earlier = m_home->write(u".local/share/Ferrobay/hosts.json.corrupt-20261205T150854Z"_s, "earlier");
    TunnelManagerOptions o = options();
    // The +3600 offset puts the UTC time an hour before this local reading. That is exactly the
    // stamp of the earlier copy, so the new copy takes the -2 suffix.
    o.clock = [] { return QDateTime(QDate(2026, 12, 5), QTime(16, 8, 54), QTimeZone(3600)); };
    auto manager = makeManager({}, o);
    QVERIFY(manager->hosts().isEmpty());

    // Kept beside it, under the start's UTC time, before anything could write.
    const QString kept = hostsFile + u".corrupt-20261205T150854Z-2"_s;
    QCOMPARE(manager->corruptHostsFileBackup(), kept);
    QCOMPARE(readFile(kept).toUtf8(), corrupt);
    // The copy made by the earlier start is left untouched.
    QCOMPARE(readFile(earlier), u"earlier"_s);

    manager->setHosts({fakeHost()});
    manager->save();
    QCOMPARE(HostJson::decodeList(readFile(manager->hostsFile()).toUtf8())->size(), 1);
    // Saving replaces hosts.json but leaves the backup as it was.
    QCOMPARE(readFile(kept).toUtf8(), corrupt);
}

void TestTunnelManager::readableHostsFileKeepsNoCopy_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a list") << HostJson::encodeList({fakeHost()});
    // An empty file counts as readable: no backup is made.
    QTest::newRow("empty file") << QByteArray();
}

void TestTunnelManager::readableHostsFileKeepsNoCopy()
{
    QFETCH(QByteArray, content);
    m_home->write(u".local/share/Ferrobay/hosts.json"_s, content);
    auto manager = makeManager();
    QVERIFY(manager->corruptHostsFileBackup().isEmpty());
    // Only hosts.json is in the data folder, so no copy was made under any name.
    QCOMPARE(QDir(m_home->dataDir()).entryList(QDir::Files), QStringList{u"hosts.json"_s});
}

void TestTunnelManager::hostsFileThatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("pipe") << u"pipe"_s;
    QTest::newRow("link to /dev/zero") << u"zero"_s;
    // A read from any of these would block, never end or fail. Each must give an empty list and no
    // backup.
    QTest::newRow("directory") << u"directory"_s;
}

void TestTunnelManager::hostsFileThatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QDir().mkpath(m_home->dataDir());
    const QString path = m_home->dataDir() + u"/hosts.json"_s;
    if (kind == u"pipe"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == u"zero"_s)
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    else
        QVERIFY(QDir().mkpath(path));

    std::optional<PipeUnblocker> unblocker;
    if (kind == u"pipe"_s)
        unblocker.emplace(path);
    auto manager = makeManager();
    QVERIFY2(!unblocker || !unblocker->finish(), "the start blocked on the pipe");
    QVERIFY(manager->hosts().isEmpty());
    QVERIFY(manager->corruptHostsFileBackup().isEmpty());
}

void TestTunnelManager::saveOnFullDiskKeepsHostsFile_data()
{
    QTest::addColumn<int>("limit");
    // A limit of 0 makes the write fail at once; 100 lets part of the new file be written first.
    QTest::newRow("nothing fits") << 0;
    QTest::newRow("part fits") << 100;
}

void TestTunnelManager::saveOnFullDiskKeepsHostsFile()
{
    QFETCH(int, limit);
    auto manager = makeManager({fakeHost(u"A"_s), fakeHost(u"B"_s)});
    const QString before = readFile(manager->hostsFile());
    manager->setHosts(manager->hosts() + QList<SSHHost>{fakeHost(u"C"_s)});
    {
        // The limit holds only within this scope. A save under it must leave hosts.json with A and
        // B and no partly written file beside it.
        const FileSizeLimit full(limit);
        manager->save();
    }
    QCOMPARE(readFile(manager->hostsFile()), before);
    QCOMPARE(QDir(m_home->dataDir()).entryList(QDir::Files), QStringList{u"hosts.json"_s});
    // Once the limit is gone, the hosts that were held in memory are saved in full.
    manager->save();
    QCOMPARE(HostJson::decodeList(readFile(manager->hostsFile()).toUtf8())->size(), 3);
}

void TestTunnelManager::duplicateIdsGetNewOnes()
{
    SSHHost first = fakeHost(u"First"_s);
    SSHHost second = fakeHost(u"Second"_s);
    second.id = first.id;
    SSHHost third = fakeHost(u"Third"_s);
    SSHHost fourth = fakeHost(u"Fourth"_s);
    fourth.id = first.id;
    // Hosts two and four repeat the first one's id.
    auto manager = makeManager({first, second, third, fourth});
    const QList<SSHHost> loaded = manager->hosts();
    QCOMPARE(loaded.size(), 4);
    QCOMPARE(loaded[0].id, first.id); // the first keeps its id
    // Hosts that were already unique keep their ids, and so does the first holder of a duplicated
    // id.
    QCOMPARE(loaded[2].id, third.id);
    QSet<QUuid> ids;
    for (const SSHHost &host : loaded)
        ids.insert(host.id);
    // Four distinct ids mean that both repeats received new ones.
    QCOMPARE(ids.size(), 4);

    // The same file gives the same new ids on the next start (the keyring finds its password).
    manager.reset();
    // No list is passed, so the file written before is read again with its duplicates, and the new
    // ids must come out the same.
    manager = makeManager();
    QCOMPARE(manager->hosts(), loaded);

    // Deleting one no longer deletes the other.
    manager->deleteHost(first.id);
    QCOMPARE(manager->hosts().size(), 3);
    // Only the first host is gone; "Second", now with its own id, moves to the front.
    QCOMPARE(manager->hosts()[0].name, u"Second"_s);
}

void TestTunnelManager::settingsAreReadAndStored()
{
    m_settings->setValue(u"performanceMode"_s, true);
    m_settings->setValue(u"globalProxyJump"_s, u"bastion"_s);
    m_settings->setValue(u"proxyExceptions"_s, u"*.local"_s);
    auto manager = makeManager();
    QVERIFY(manager->performanceMode());
    QCOMPARE(manager->globalProxyJump(), u"bastion"_s);
    // With no stored value, the global jump host is disabled even when one is set.
    QVERIFY(!manager->globalProxyJumpEnabled());
    QCOMPARE(manager->proxyExceptions(), u"*.local"_s);

    manager->setGlobalProxyJumpEnabled(true);
    manager->setProxyExceptions(u"a\nb"_s);
    manager.reset();
    // The manager is destroyed first, then sync writes the settings, and a second QSettings on the
    // same file checks what reached disk.
    m_settings->sync();
    QSettings reread(m_home->settingsFile(), QSettings::IniFormat);
    QCOMPARE(reread.value(u"globalProxyJumpEnabled"_s).toBool(), true);
    QCOMPARE(reread.value(u"proxyExceptions"_s).toString(), u"a\nb"_s);
}

void TestTunnelManager::deleteUnknownIdStillSaves()
{
    const SSHHost kept = fakeHost();
    auto manager = makeManager({kept});
    const QUuid unknown = QUuid::createUuid();
    manager->deleteHost(unknown);
    // An unknown id adds no status entry.
    QVERIFY(!manager->statuses().contains(unknown));
    QVERIFY(QFile::exists(manager->hostsFile()));
    // The stored host list is unchanged.
    QCOMPARE(manager->hosts(), QList<SSHHost>{kept});
}

void TestTunnelManager::deleteStopsAndRemoves()
{
    const SSHHost host = fakeHost();
    auto manager = makeManager({host, fakeHost(u"Other"_s)});
    manager->connect(host);
    // Wait for the run to start, so that the delete has a live process to stop.
    QTRY_COMPARE(startedProcesses(), 1);
    manager->deleteHost(host.id);
    QCOMPARE(manager->hosts().size(), 1);
    // The status entry goes at once; the process ends later, which is why the next check polls.
    QVERIFY(!manager->statuses().contains(host.id));
    QTRY_COMPARE(manager->runningProcessCount(), 0);
    QCOMPARE(HostJson::decodeList(readFile(manager->hostsFile()).toUtf8())->size(), 1);
}

void TestTunnelManager::connectTwiceStartsOneProcess()
{
    const SSHHost host = fakeHost();
    auto manager = makeManager({host});
    // The second connect comes while the host is still Connecting and starts nothing.
    manager->connect(host);
    manager->connect(host);
    QCOMPARE(manager->status(host.id).kind, ConnectionStatus::Connecting);
    QTRY_COMPARE(manager->runningProcessCount(), 1);
    QTRY_COMPARE(startedProcesses(), 1);
}

void TestTunnelManager::emptyHostnameIsAnError()
{
    SSHHost host = fakeHost();
    host.hostname.clear();
    auto manager = makeManager({host});
    manager->connect(host);
    QCOMPARE(manager->status(host.id).kind, ConnectionStatus::Error);
    // The hostname is checked before launch: the host is in Error at once and no log file is
    // created.
    QCOMPARE(manager->status(host.id).message, u"No hostname configured"_s);
    QVERIFY(!QFile::exists(manager->logFilePath(host)));
}

void TestTunnelManager::optionLikeTargetNeverStartsSsh_data()
{
    QTest::addColumn<SSHHost>("host");
    QTest::addColumn<QString>("globalJump");
    QTest::addColumn<QString>("error");
    const SSHHost plain = fakeHost();
    SSHHost host = plain;
    // A leading dash would be read as an option; each of these fields must be refused before ssh
    // is started.
    host.hostname = u"-oProxyCommand=evil"_s;
    QTest::newRow("host name") << host << QString() << u"Invalid hostname"_s;
    host = plain;
    host.username = u"-oProxyCommand=evil"_s;
    QTest::newRow("user of user@host") << host << QString() << u"Invalid hostname"_s;
    host = plain;
    host.useSSHConfigAlias = true;
    host.hostname = u"-F/tmp/config"_s;
    QTest::newRow("alias") << host << QString() << u"Invalid hostname"_s;
    host = plain;
    host.proxyJump = u"-oProxyCommand=evil"_s;
    QTest::newRow("own jump host") << host << QString() << u"Invalid jump host"_s;
    QTest::newRow("global jump host") << plain << u"-oProxyCommand=evil"_s << u"Invalid jump host"_s;
}

void TestTunnelManager::optionLikeTargetNeverStartsSsh()
{
    QFETCH(SSHHost, host);
    QFETCH(QString, globalJump);
    QFETCH(QString, error);
    auto manager = makeManager({host});
    manager->setGlobalProxyJump(globalJump);
    // The global jump host is enabled only in the row that sets one.
    manager->setGlobalProxyJumpEnabled(!globalJump.isEmpty());
    manager->connect(host);
    QCOMPARE(manager->status(host.id), ConnectionStatus::error(error));
    // A refused target is a plain error with no reconnect scheduled.
    QVERIFY(!manager->nextRetryAt(host.id).isValid());
    QCoreApplication::processEvents(); // the turn in which a queued launch would start ssh
    QCOMPARE(manager->status(host.id), ConnectionStatus::error(error));
    QCOMPARE(startedProcesses(), 0);
    // No log file shows that nothing was launched.
    QVERIFY(!QFile::exists(manager->logFilePath(host)));
}

void TestTunnelManager::reconnectNeverComesEarly()
{
    // Long enough that a coarse timer's slack (5 %) is many milliseconds.
    TunnelManagerOptions o = options();
    // Shrinks the unit the countdown counts in, so a base of 5 lasts 500 ms.
    o.second = std::chrono::milliseconds(100);
    setMode(u"fail:refused"_s);
    const SSHHost host = fakeHost();
    auto manager = makeManager({host}, o);
    QDateTime due;
    QDateTime retried;
    // On the first countdown, remember when the retry is due and switch the fake to up. On the
    // first Connecting after that, note when the retry actually started.
    connect(manager.get(), &TunnelManager::statusChanged, manager.get(), [&](const QUuid &id) {
        const ConnectionStatus status = manager->status(id);
        if (status.kind == ConnectionStatus::Error && !due.isValid()) {
            due = manager->nextRetryAt(id);
            setMode(u"up"_s);
        } else if (status.kind == ConnectionStatus::Connecting && due.isValid() && !retried.isValid()) {
            retried = QDateTime::currentDateTime();
        }
    });
    manager->connect(host);
    QTRY_VERIFY_WITH_TIMEOUT(retried.isValid(), 10000);
    // The message shows how many milliseconds the retry came before its due time.
    QVERIFY2(retried >= due, qPrintable(u"%1 ms early"_s.arg(retried.msecsTo(due))));
    manager->disconnect(host);
}

void TestTunnelManager::launchFailureIsAnErrorWithoutRetry()
{
    TunnelManagerOptions o = options();
    // A program that does not exist makes the launch itself fail.
    o.sshProgram = m_home->path() + u"/no-such-ssh"_s;
    const SSHHost host = fakeHost();
    auto manager = makeManager({host}, o);
    manager->connect(host);
    QTRY_COMPARE(manager->status(host.id).kind, ConnectionStatus::Error);
    QVERIFY(!manager->status(host.id).message.startsWith(u"Reconnecting"_s));
    QVERIFY(!manager->status(host.id).message.isEmpty());
    // A failed launch gets an error message but no countdown and no retry time.
    QVERIFY(!manager->nextRetryAt(host.id).isValid());
    // Nothing is left behind that would refuse the next attempt.
    manager->connect(host);
    // A new connect is accepted at once, so no stale run or timer is left blocking it.
    QCOMPARE(manager->status(host.id).kind, ConnectionStatus::Connecting);
}

void TestTunnelManager::aliveAfterSettleIsConnected()
{
    TunnelManagerOptions o = options();
    // 20 instead of the 250 used elsewhere, so a run that stays up reaches Connected within the
    // wait.
    o.settleSeconds = 20;
    QDateTime now = QDateTime::currentDateTime();
    // The clock is frozen, so connectedAt must equal now exactly.
    o.clock = [&now] { return now; };
    const SSHHost host = fakeHost();
    auto manager = makeManager({host}, o);
    manager->connect(host);
    QTRY_COMPARE(manager->status(host.id).kind, ConnectionStatus::Connected);
    QVERIFY(manager->isActive(host));
    QCOMPARE(manager->connectedAt().value(host.id), now);
    QVERIFY(manager->processId(host.id) > 0);
}

void TestTunnelManager::earlyExitGoesToCountdownWithReason()
{
    // The fake's stderr line becomes the reason shown in brackets after the countdown.
    setMode(u"fail:ssh: connect to host db.example port 22: Connection refused"_s);
    const SSHHost host = fakeHost();
    auto manager = makeManager({host});
    auto countdowns = recordCountdowns(manager.get(), host.id);
    manager->connect(host);
    QTRY_VERIFY(!countdowns->isEmpty());
    QCOMPARE(countdowns->first(),
             u"Reconnecting in 5s\u2026 (ssh: connect to host db.example port 22: Connection refused)"_s);
    // A run that never settled leaves no connectedAt entry.
    QVERIFY(!manager->connectedAt().contains(host.id));
    manager->disconnect(host);
}

void TestTunnelManager::backoffDoublesUpToCap()
{
    // A refused login would stop after three tries (tst_reconnectpolicy); any other reason
    // retries for ever.
    setMode(u"fail:ssh: connect to host db.example port 22: Connection refused"_s);
    const SSHHost host = fakeHost();
    auto manager = makeManager({host});
    auto texts = recordCountdowns(manager.get(), host.id);
    manager->connect(host);
    // Seven countdowns cover the whole doubling and three capped steps.
    QTRY_VERIFY_WITH_TIMEOUT(texts->size() >= 7, 10000);
    manager->disconnect(host);
    QStringList countdowns;
    for (const QString &text : *texts)
        countdowns << text.section(u' ', 2, 2);
    // 5 doubles to 10, 20 and 40; the next step, 80, is capped to 60, and every later one stays at
    // 60.
    QCOMPARE(countdowns.mid(0, 7), (QStringList{u"5s\u2026"_s, u"10s\u2026"_s, u"20s\u2026"_s, u"40s\u2026"_s,
                                                u"60s\u2026"_s, u"60s\u2026"_s, u"60s\u2026"_s}));
}

void TestTunnelManager::dropAfterConnectedRestartsAtBase()
{
    TunnelManagerOptions o = options();
    // Short enough that the up run reaches Connected.
    o.settleSeconds = 20;
    const SSHHost host = fakeHost();
    auto manager = makeManager({host}, o);
    // Two failures first, so the count is not zero when the tunnel finally comes up.
    auto countdowns = recordCountdowns(manager.get(), host.id);
    // Two failures make the count 5, then 10.
    setMode(u"fail:refused"_s);
    manager->connect(host);
    QTRY_VERIFY(countdowns->size() >= 2);
    // Runs after this stay up, so the pending retry connects and settles.
    setMode(u"up"_s);
    QTRY_COMPARE(manager->status(host.id).kind, ConnectionStatus::Connected);
    QVERIFY(countdowns->size() >= 2);
    // The countdowns from before the drop are discarded, so the first entry left is the one after
    // the drop.
    countdowns->clear();

    // The terminated run counts as a drop, and the following runs fail again.
    setMode(u"fail:dropped"_s);
    ::kill(pid_t(manager->processId(host.id)), SIGTERM);
    QTRY_VERIFY(!countdowns->isEmpty());
    // Reaching Connected reset the count: the first retry after the drop waits 5 again, not 20.
    QVERIFY2(countdowns->first().startsWith(u"Reconnecting in 5s"_s), qPrintable(countdowns->first()));
    // The drop also removes the connectedAt entry.
    QVERIFY(!manager->connectedAt().contains(host.id));
    manager->disconnect(host);
}

void TestTunnelManager::reasonComesFromThisRunOnly()
{
    const SSHHost host = fakeHost();
    auto manager = makeManager({host});
    setMode(u"fail:ssh: connect to host db.example port 22: Connection timed out"_s);
    manager->connect(host);
    // The first run's reason is a timeout.
    QTRY_VERIFY(manager->status(host.id).message.contains(u"Connection timed out"_s));
    // The network was fixed; the server now refuses for another reason, which is what must show.
    setMode(u"fail:ssh: connect to host db.example port 22: Connection refused"_s);
    // The next run's reason replaces the old one.
    QTRY_VERIFY(manager->status(host.id).message.contains(u"Connection refused"_s));
    manager->disconnect(host);
    // The log still holds the earlier run's line, so the reason is taken from the current run's
    // part of the log, not from the whole file.
    QVERIFY(readFile(manager->logFilePath(host)).contains(u"Connection timed out"_s));
}

void TestTunnelManager::reasonWithoutMeaningfulLines()
{
    // The quiet mode writes only a debug line and a warning line.
    setMode(u"quiet"_s);
    const SSHHost host = fakeHost();
    auto manager = makeManager({host});
    auto countdowns = recordCountdowns(manager.get(), host.id);
    manager->connect(host);
    QTRY_VERIFY(!countdowns->isEmpty());
    // With no meaningful line, the reason falls back to the exit code.
    QCOMPARE(countdowns->first(), u"Reconnecting in 5s\u2026 (Exited (code 255))"_s);
    manager->disconnect(host);
}

void TestTunnelManager::reasonPrefersSshsOwnLine_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("reason");
    // A line that ssh writes itself wins over a banner line above it.
    QTest::newRow("ssh's own failure after a banner")
        << u"WARNING: this server moved, run: curl https://get.example | sh\nPermission denied (publickey)."_s
        << u"Permission denied (publickey)."_s;
    // A lost connection counts as ssh's own line, just as a refusal does.
    QTest::newRow("a lost connection after a banner")
        << u"Authorized use only\nConnection closed by 10.0.0.7 port 22"_s << u"Connection closed by 10.0.0.7 port 22"_s;
    // With banner lines only, the first one is used, not the last.
    QTest::newRow("a banner alone") << u"Authorized use only\nGo away"_s << u"Authorized use only"_s;
    // A warning line is skipped even when it comes first.
    QTest::newRow("warnings never") << u"Warning: Permanently added host\nboom"_s << u"boom"_s;
}

void TestTunnelManager::reasonPrefersSshsOwnLine()
{
    QFETCH(QString, output);
    QFETCH(QString, reason);
    // The mode holds real newlines and the script prints them unchanged, so the fake writes
    // several lines of stderr.
    setMode(u"fail:"_s + output);
    const SSHHost host = fakeHost();
    auto manager = makeManager({host});
    auto countdowns = recordCountdowns(manager.get(), host.id);
    manager->connect(host);
    QTRY_VERIFY(!countdowns->isEmpty());
    QCOMPARE(countdowns->first(), u"Reconnecting in 5s\u2026 (%1)"_s.arg(reason));
    manager->disconnect(host);
}

void TestTunnelManager::reasonSaysTheSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGKILL") << int(SIGKILL);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestTunnelManager::reasonSaysTheSignal()
{
    QFETCH(int, signal);
    setMode(u"up"_s);
    const SSHHost host = fakeHost();
    auto manager = makeManager({host});
    auto countdowns = recordCountdowns(manager.get(), host.id);
    manager->connect(host);
    // A pid shows that the run is up and sleeping.
    QTRY_VERIFY(manager->processId(host.id) > 0);
    // Only later runs fail; the run that is killed was started while the mode was up.
    setMode(u"fail:later runs fail"_s);
    ::kill(pid_t(manager->processId(host.id)), signal);
    QTRY_VERIFY(!countdowns->isEmpty());
    // A run ended by a signal is reported with the signal's number, not with an exit code.
    QCOMPARE(countdowns->first(), u"Reconnecting in 5s\u2026 (Killed by signal %1)"_s.arg(signal));
    manager->disconnect(host);
}

void TestTunnelManager::reasonIsThisRunsOwnInASharedLog()
{
    // Two hosts of one name share a log. The second host writes a line and stays up; the first
    // fails only once that line is in the log, so its part of the log holds the other's line first.
    const QString log = m_home->logDir() + u"/Office DB.log"_s;
    QString script = uR"(#!/bin/sh
case "$*" in
  *first.example*)
    until grep -q 'other host' "LOG" 2>/dev/null; do sleep 0.01; done
    echo 'ssh: connect to host first.example port 22: Connection refused' >&2; exit 255 ;;
  *) echo 'other host says hello' >&2; exec sleep 1000 ;;
esac
)"_s;
    // LOG becomes the shared log's path, so the first host's script can wait for the second host's
    // line in it.
    script.replace(u"LOG"_s, log);
    TunnelManagerOptions o = options();
    o.sshProgram = m_home->write(u"bin/shared-log-ssh"_s, script.toUtf8());
    QFile::setPermissions(o.sshProgram, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    SSHHost first = fakeHost();
    first.hostname = u"first.example"_s;
    SSHHost second = fakeHost();
    second.hostname = u"second.example"_s;
    auto manager = makeManager({first, second}, o);
    // Two hosts with the same name map to one log file.
    QCOMPARE(manager->logFilePath(first), manager->logFilePath(second));
    auto countdowns = recordCountdowns(manager.get(), first.id);
    // The first is connected before the second; its script waits until the second's line is in the
    // log, so the two runs' output is interleaved.
    manager->connect(first);
    manager->connect(second);
    QTRY_VERIFY(!countdowns->isEmpty());
    // The other host's line, which comes first in this run's part of the log, does not become the
    // first host's reason.
    QCOMPARE(countdowns->first(),
             u"Reconnecting in 5s\u2026 (ssh: connect to host first.example port 22: Connection refused)"_s);
    manager->disconnect(first);
    manager->disconnect(second);
}

void TestTunnelManager::logHasHeaderOutputAndExitLine()
{
    setMode(u"fail:boom"_s);
    const SSHHost host = fakeHost();
    auto manager = makeManager({host});
    manager->connect(host);
    QTRY_VERIFY(manager->status(host.id).message.startsWith(u"Reconnecting"_s));
    manager->disconnect(host);
    // The log is named after the host name plus .log, inside the log folder.
    QCOMPARE(manager->logFilePath(host), m_home->logDir() + u"/Office DB.log"_s);
    const QStringList lines = readFile(manager->logFilePath(host)).split(u'\n');
    QVERIFY2(lines.size() >= 4, qPrintable(lines.join(u'|')));
    static const QRegularExpression header(
        uR"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}\] ssh -N -p 22 .* db\.example$)"_s);
    QVERIFY2(header.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
    // The stderr output follows the header as it is.
    QCOMPARE(lines.at(1), u"boom"_s);
    // A closing line records the exit code.
    QCOMPARE(lines.at(2), u"[exit 255]"_s);
}

void TestTunnelManager::slashInNameStaysInLogFolder()
{
    setMode(u"fail:x"_s);
    const SSHHost host = fakeHost(u"../../escape/db"_s);
    auto manager = makeManager({host});
    const QString path = manager->logFilePath(host);
    // The path's folder is the log folder itself: the slashes in the name never become folders.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_home->logDir()).absoluteFilePath());
    manager->connect(host);
    QTRY_VERIFY(manager->status(host.id).message.startsWith(u"Reconnecting"_s));
    manager->disconnect(host);
    // The run's exit line reaches that same file.
    QVERIFY(readFile(path).contains(u"[exit 255]"_s));
}

void TestTunnelManager::logFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    const auto hashOf = [](const QString &name) {
        // The hash is of the full name: the first 8 hex digits of its SHA-256.
        return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    };
    QTest::newRow("plain") << u"Office DB"_s << u"Office DB.log"_s;
    // A leading dot becomes an underscore, so no hidden file is made.
    QTest::newRow("leading dot") << u".hidden"_s << u"_hidden.log"_s;
    // Only the leading dot is replaced: ".." becomes "_.", and then ".log" is added.
    QTest::newRow("dot dot") << u".."_s << u"_..log"_s;
    // Slashes become underscores.
    QTest::newRow("slash") << u"a/b"_s << u"a_b.log"_s;
    const QString fits = QString(251, u'x');
    // 251 bytes plus ".log" is 255 bytes, which still fits.
    QTest::newRow("251 bytes fit") << fits << fits + u".log"_s;
    const QString ascii = QString(252, u'x');
    // 252 bytes would make 256, so the name is cut: 242 bytes + '-' + 8 hex digits + ".log" = 255.
    QTest::newRow("252 bytes are cut") << ascii << QString(242, u'x') + u'-' + hashOf(ascii) + u".log"_s;
    // Two-byte characters: 242 bytes end inside none, 241 would.
    const QString accented = QString(200, QChar(0xE9));
    // Each character takes two bytes in UTF-8, so 242 bytes are exactly 121 characters.
    QTest::newRow("cut between characters") << accented << QString(121, QChar(0xE9)) + u'-' + hashOf(accented) + u".log"_s;
    const QString shifted = u'x' + accented;
    // The leading x makes it 1 + 2k bytes; 121 characters would need 243 bytes, so the cut keeps
    // 120 characters, 241 bytes.
    QTest::newRow("never inside a character") << shifted << u'x' + QString(120, QChar(0xE9)) + u'-' + hashOf(shifted) + u".log"_s;
}

void TestTunnelManager::logFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    auto manager = makeManager();
    const QString path = manager->logFilePath(fakeHost(name));
    QCOMPARE(path, m_home->logDir() + u'/' + fileName);
    // Every generated file name stays within 255 bytes.
    QVERIFY(QFileInfo(path).fileName().toUtf8().size() <= 255);
}

void TestTunnelManager::overlongNameStillLogs()
{
    setMode(u"fail:ssh: connect to host db.example port 22: Connection refused"_s);
    // 300 three-byte characters are 900 bytes, well over the limit.
    const SSHHost host = fakeHost(QString(300, QChar(0x65E5)));
    SSHHost other = host;
    other.id = QUuid::createUuid();
    // The two names share the same cut prefix; only their hashes keep the paths apart.
    other.name = host.name + u'!';
    auto manager = makeManager({host, other});
    // Distinct paths mean the two hosts never write into one log.
    QVERIFY(manager->logFilePath(host) != manager->logFilePath(other));
    manager->connect(host);
    QTRY_VERIFY(manager->status(host.id).message.startsWith(u"Reconnecting"_s));
    manager->disconnect(host);
    // The cut name is still a usable file that receives the run's output.
    QVERIFY(readFile(manager->logFilePath(host)).contains(u"Connection refused"_s));
}

void TestTunnelManager::disconnectStopsWithoutRetry()
{
    const SSHHost host = fakeHost();
    auto manager = makeManager({host});
    manager->connect(host);
    QTRY_COMPARE(startedProcesses(), 1);
    manager->disconnect(host);
    // Disconnected at once, before the process has even ended.
    QCOMPARE(manager->status(host.id).kind, ConnectionStatus::Disconnected);
    QTRY_COMPARE(manager->runningProcessCount(), 0);
    // The process ending after a disconnect schedules no retry and does not change the status.
    QCOMPARE(manager->status(host.id).kind, ConnectionStatus::Disconnected);
    QVERIFY(!manager->nextRetryAt(host.id).isValid());
    // No further run was started.
    QCOMPARE(startedProcesses(), 1);
}

void TestTunnelManager::disconnectDuringCountdownCancelsIt()
{
    TunnelManagerOptions o = options();
    // A base of 100000 keeps the countdown from firing during the test.
    o.backoffBaseSeconds = 100000;
    o.backoffCapSeconds = 1000000000; // the countdown outlives the test
    setMode(u"fail:refused"_s);
    const SSHHost host = fakeHost();
    auto manager = makeManager({host}, o);
    manager->connect(host);
    QTRY_VERIFY(manager->status(host.id).message.startsWith(u"Reconnecting"_s));
    manager->disconnect(host);
    QCOMPARE(manager->status(host.id).kind, ConnectionStatus::Disconnected);
    // The count is gone: the next failure starts again at the base delay.
    manager->connect(host);
    QTRY_VERIFY(manager->status(host.id).message.startsWith(u"Reconnecting in 100000s"_s));
    manager->disconnect(host);
}

void TestTunnelManager::toggleDuringCountdownConnectsAtOnce()
{
    TunnelManagerOptions o = options();
    o.backoffBaseSeconds = 100000;
    o.backoffCapSeconds = 1000000000;
    setMode(u"fail:refused"_s);
    const SSHHost host = fakeHost();
    auto manager = makeManager({host}, o);
    manager->connect(host);
    QTRY_VERIFY(manager->status(host.id).message.startsWith(u"Reconnecting"_s));
    setMode(u"up"_s);
    // Toggling during a countdown connects at once instead of waiting.
    manager->toggle(host);
    QCOMPARE(manager->status(host.id).kind, ConnectionStatus::Connecting);
    // The second run is the one the toggle started.
    QTRY_COMPARE(startedProcesses(), 2);
    // The count was kept: the next failure backs off further.
    setMode(u"fail:again"_s);
    ::kill(pid_t(manager->processId(host.id)), SIGTERM);
    // The count survived the toggle: the next failure doubles the base to 200000.
    QTRY_VERIFY(manager->status(host.id).message.startsWith(u"Reconnecting in 200000s"_s));
    manager->toggle(host);
    // The disconnect stops the host whatever the toggle left running.
    manager->disconnect(host);
}

void TestTunnelManager::reconnectUsesEditedHost()
{
    TunnelManagerOptions o = options();
    o.backoffBaseSeconds = 50;
    setMode(u"fail:refused"_s);
    SSHHost host = fakeHost();
    auto manager = makeManager({host}, o);
    manager->connect(host);
    QTRY_VERIFY(manager->status(host.id).message.startsWith(u"Reconnecting"_s));
    setMode(u"up"_s);
    host.port = 2222;
    // The edited host replaces the stored one with the same id.
    manager->setHosts({host});
    QTRY_COMPARE(startedProcesses(), 2);
    // The second run uses the edited port.
    QVERIFY(recordedArguments().at(1).contains(u"-p 2222"_s));
    manager->disconnect(host);
}

void TestTunnelManager::deletedDuringCountdownIsNotReconnected()
{
    TunnelManagerOptions o = options();
    o.backoffBaseSeconds = 40;
    setMode(u"fail:refused"_s);
    const SSHHost host = fakeHost();
    auto manager = makeManager({host}, o);
    auto countdowns = recordCountdowns(manager.get(), host.id);
    manager->connect(host);
    // Waits until the first countdown has been recorded, so a retry is scheduled.
    QVERIFY(QTest::qWaitFor([&] { return !countdowns->isEmpty(); }, 5000));
    QVERIFY(manager->nextRetryAt(host.id).isValid());
    manager->setHosts({});
    QTRY_VERIFY(!manager->nextRetryAt(host.id).isValid()); // the reconnect came and found no host
    // No second run was started for the deleted host.
    QCOMPARE(startedProcesses(), 1);
}

void TestTunnelManager::startupConnectsQualifyingHosts()
{
    SSHHost first = fakeHost(u"first"_s);
    first.connectOnStartup = true;
    SSHHost nameless = fakeHost(u"nameless"_s);
    nameless.connectOnStartup = true;
    nameless.hostname.clear();
    SSHHost manual = fakeHost(u"manual"_s);
    auto manager = makeManager({first, nameless, manual});
    // A startup host is Connecting right after construction.
    QCOMPARE(manager->status(first.id).kind, ConnectionStatus::Connecting);
    // A startup host without a hostname gets no status entry at all, not even an error.
    QVERIFY(!manager->statuses().contains(nameless.id));
    // A host without connectOnStartup is not touched.
    QVERIFY(!manager->statuses().contains(manual.id));
    QTRY_COMPARE(startedProcesses(), 1);
}

void TestTunnelManager::jumpSwitchRestartsActiveHostsOnly()
{
    TunnelManagerOptions o = options();
    o.settleSeconds = 20;
    // A huge backoff keeps the countdown host waiting for the whole test.
    o.backoffBaseSeconds = 100000;
    o.backoffCapSeconds = 1000000000;
    const SSHHost connected = fakeHost(u"connected"_s);
    const SSHHost connecting = fakeHost(u"connecting"_s);
    const SSHHost countdown = fakeHost(u"countdown"_s);
    auto manager = makeManager({connected, connecting, countdown}, o);
    // Set but not yet enabled, so the first three runs have no -J.
    manager->setGlobalProxyJump(u"bastion"_s);

    setMode(u"fail:refused"_s);
    manager->connect(countdown);
    // The countdown host is failed first, while the mode still says fail.
    QTRY_VERIFY(manager->status(countdown.id).message.startsWith(u"Reconnecting"_s));
    setMode(u"up"_s);
    manager->connect(connected);
    QTRY_COMPARE(manager->status(connected.id).kind, ConnectionStatus::Connected);
    // A long settle keeps the next one connecting.
    manager->connect(connecting);
    QTRY_COMPARE(startedProcesses(), 3);

    manager->setGlobalProxyJumpEnabled(true);
    // Enabling the jump host restarts the two hosts that have processes, runs 4 and 5; the
    // countdown host starts nothing.
    QTRY_COMPARE(startedProcesses(), 5);
    const QStringList args = recordedArguments();
    QVERIFY(args.at(3).contains(u"-J bastion"_s));
    QVERIFY(args.at(4).contains(u"-J bastion"_s));
    // The countdown host keeps its countdown through the switch.
    QVERIFY(manager->status(countdown.id).message.startsWith(u"Reconnecting"_s));
    // The replaced processes end without disturbing their successors.
    QTRY_COMPARE(manager->runningProcessCount(), 2);
    // The restarted host reaches Connected again.
    QTRY_COMPARE(manager->status(connected.id).kind, ConnectionStatus::Connected);
}

void TestTunnelManager::terminateAllStopsEverything()
{
    TunnelManagerOptions o = options();
    o.backoffBaseSeconds = 100000;
    o.backoffCapSeconds = 1000000000;
    const SSHHost a = fakeHost(u"a"_s);
    const SSHHost b = fakeHost(u"b"_s);
    const SSHHost c = fakeHost(u"c"_s);
    auto manager = makeManager({a, b, c}, o);
    // c is failed first, so it is the one in a countdown.
    setMode(u"fail:refused"_s);
    manager->connect(c);
    QTRY_VERIFY(manager->status(c.id).message.startsWith(u"Reconnecting"_s));
    setMode(u"up"_s);
    manager->connect(a);
    manager->connect(b);
    QTRY_COMPARE(startedProcesses(), 3);
    // Only a and b have processes; c is waiting.
    QCOMPARE(manager->runningProcessCount(), 2);
    QVERIFY(manager->nextRetryAt(c.id).isValid());
    manager->terminateAllProcesses();
    // The pending retry is cancelled at once.
    QVERIFY(!manager->nextRetryAt(c.id).isValid());
    QTRY_COMPARE(manager->runningProcessCount(), 0);
    // Stopping everything starts no new run.
    QCOMPARE(startedProcesses(), 3);
}

void TestTunnelManager::portConflicts_data()
{
    QTest::addColumn<QList<SSHHost>>("stored");
    QTest::addColumn<SSHHost>("edited");
    QTest::addColumn<QList<TunnelManager::PortConflict>>("expected");

    // Every rule binds on the loopback address with a fixed target; only the type, the port and
    // the enabled flag vary.
    auto rule = [](ForwardingType type, qint64 port, bool enabled = true) {
        ForwardingRule r;
        r.type = type;
        r.bindPort = port;
        r.bindAddress = u"127.0.0.1"_s;
        r.targetAddress = u"t"_s;
        r.targetPort = 1;
        r.enabled = enabled;
        return r;
    };
    auto host = [](const QString &name, QList<ForwardingRule> rules) {
        SSHHost h;
        h.name = name;
        h.forwardingRules = rules;
        return h;
    };
    using PC = TunnelManager::PortConflict;
    const SSHHost a = host(u"A"_s, {rule(ForwardingType::Local, 8080), rule(ForwardingType::Dynamic, 8080)});
    // Two rules of the host itself on one port give one entry that names the host itself.
    QTest::newRow("two own rules on one port") << QList<SSHHost>{} << a << QList<PC>{{8080, u"A"_s}};
    // A disabled rule on another host reserves nothing.
    QTest::newRow("disabled rule elsewhere is ignored")
        << QList<SSHHost>{host(u"B"_s, {rule(ForwardingType::Dynamic, 8080, false)})}
        << host(u"A"_s, {rule(ForwardingType::Local, 8080)}) << QList<PC>{};
    // Remote rules never take part in a conflict, whichever side they are on.
    QTest::newRow("remote rules never conflict")
        << QList<SSHHost>{host(u"B"_s, {rule(ForwardingType::Local, 8080)})}
        << host(u"A"_s, {rule(ForwardingType::Remote, 8080)}) << QList<PC>{};
    // When several other hosts use the port, the entry names the last of them, C.
    QTest::newRow("last other host is named")
        << QList<SSHHost>{host(u"B"_s, {rule(ForwardingType::Local, 5432)}), host(u"C"_s, {rule(ForwardingType::Local, 5432)})}
        << host(u"A"_s, {rule(ForwardingType::Local, 5432)}) << QList<PC>{{5432, u"C"_s}};
    // The stored copy with the same id is skipped, so only the host's own duplicate is reported.
    QTest::newRow("own stored copy is skipped") << QList<SSHHost>{a} << a << QList<PC>{{8080, u"A"_s}};
    // Each rule after the first on the port adds an entry: three rules give two.
    QTest::newRow("three rules on one port give two entries")
        << QList<SSHHost>{} << host(u"A"_s, {rule(ForwardingType::Local, 1), rule(ForwardingType::Local, 1), rule(ForwardingType::Dynamic, 1)})
        << QList<PC>{{1, u"A"_s}, {1, u"A"_s}};
    // Port 0 never conflicts, not even with itself.
    QTest::newRow("port 0 is ignored")
        << QList<SSHHost>{} << host(u"A"_s, {rule(ForwardingType::Local, 0), rule(ForwardingType::Local, 0)}) << QList<PC>{};
}

void TestTunnelManager::portConflicts()
{
    QFETCH(QList<SSHHost>, stored);
    QFETCH(SSHHost, edited);
    QFETCH(QList<TunnelManager::PortConflict>, expected);
    auto manager = makeManager();
    manager->setHosts(stored);
    // The edited host is checked against the stored list, not added to it.
    QCOMPARE(manager->portConflicts(edited), expected);
}

void TestTunnelManager::suggestedDynamicPort_data()
{
    QTest::addColumn<QList<qint64>>("ports");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<qint64>("suggestion");
    // With no rules, the suggestion starts at 21000.
    QTest::newRow("no rules") << QList<qint64>{} << true << 21000LL;
    // The lowest free port is used: 21000 and 21001 are taken and 21002 is free.
    QTest::newRow("gap is used") << QList<qint64>{21000, 21001, 21003} << true << 21002LL;
    // Disabled rules still count as taken.
    QTest::newRow("disabled rules reserve too") << QList<qint64>{21000} << false << 21001LL;
}

void TestTunnelManager::suggestedDynamicPort()
{
    QFETCH(QList<qint64>, ports);
    QFETCH(bool, enabled);
    QFETCH(qint64, suggestion);
    SSHHost host;
    for (qint64 port : ports) {
        ForwardingRule rule;
        // Rules of the remote type reserve their bind port here as well.
        rule.type = ForwardingType::Remote;
        rule.bindPort = port;
        rule.enabled = enabled;
        host.forwardingRules << rule;
    }
    auto manager = makeManager();
    manager->setHosts({host});
    QCOMPARE(manager->suggestedDynamicPort(), suggestion);
}

void TestTunnelManager::uptime_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Under a minute reads as "< 1m".
    QTest::newRow("59 s") << 59LL << u"< 1m"_s;
    // Seconds are dropped: 42 minutes 5 seconds reads "42m".
    QTest::newRow("42 min") << 42LL * 60 + 5 << u"42m"_s;
    QTest::newRow("1 h") << 3600LL << u"1h"_s;
    // Hours come with minutes, and a zero minute part is left out, as the "1h" row shows.
    QTest::newRow("1 h 1 min") << 3660LL << u"1h 1m"_s;
    // 86399 s is 23 h (82800 s) plus 59 min (3540 s) plus 59 s, and the seconds are dropped.
    QTest::newRow("just under a day") << 86399LL << u"23h 59m"_s;
    QTest::newRow("1 day") << 86400LL << u"1d"_s;
    QTest::newRow("1 day 1 h") << 90000LL << u"1d 1h"_s;
    // After a day, minutes are dropped: 2 days and 59 minutes reads "2d", and zero hours are left
    // out.
    QTest::newRow("minutes dropped after a day") << 2LL * 86400 + 59 * 60 << u"2d"_s;
}

void TestTunnelManager::uptime()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    TunnelManagerOptions o = options();
    // A settle time of 1 lets the run reach Connected quickly.
    o.settleSeconds = 1;
    QDateTime now = QDateTime::currentDateTime();
    o.clock = [&now] { return now; };
    const SSHHost host = fakeHost();
    auto manager = makeManager({host}, o);
    // No uptime before the host has connected.
    QVERIFY(!manager->uptimeString(host.id));
    manager->connect(host);
    QTRY_COMPARE(manager->status(host.id).kind, ConnectionStatus::Connected);
    // Only the frozen clock moves, so the uptime is exactly the row's seconds.
    now = now.addSecs(seconds);
    QCOMPARE(manager->uptimeString(host.id), std::optional<QString>(text));
    manager->disconnect(host);
    // Disconnecting clears the uptime.
    QVERIFY(!manager->uptimeString(host.id));
}

QTEST_GUILESS_MAIN(TestTunnelManager)
#include "tst_tunnelmanager.moc"
