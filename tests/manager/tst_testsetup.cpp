// scripts/test-setup against a running sshd standing in for the system's: the test users it
// creates (with published passwords) must be refused at once, not after the next restart.
#include "SshdFixture.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The same password as in scripts/test-setup and tst_password.
const QString testUser = u"ferrobay-test"_s;
// Written byte for byte into the askpass password file, so ssh offers exactly these bytes; the
// test only needs the login with them to be refused.
const QByteArray testPassword = R"(Fe'rr o\bay Zürich ключ %s $(id) `id` end)";

// Result of one ssh run, filled in by passwordLogin.
struct Attempt
{
    // ssh's exit code, or -1 when ssh did not end normally, including when it was killed after the
    // timeout.
    int status = -1;
    // stdout and stderr merged, used both for the check and for the failure message.
    QString output;
};

// One password login as the test user, answered through an askpass script.
Attempt passwordLogin(const TestHome &home, quint16 port)
{
    // The script prints the file named after itself plus ".password", so the password travels
    // through a file and never through an argument.
    const QString askpass = home.write(u"askpass"_s, "#!/bin/sh\ncat \"$0.password\"\n");
    home.write(u"askpass.password"_s, testPassword + '\n');
    QFile::setPermissions(askpass, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QProcess ssh;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SSH_ASKPASS"_s, askpass);
    // force makes ssh run the askpass program even without a terminal; DISPLAY only needs to be
    // set, not to name a real display.
    environment.insert(u"SSH_ASKPASS_REQUIRE"_s, u"force"_s);
    environment.insert(u"DISPLAY"_s, u"none"_s);
    ssh.setProcessEnvironment(environment);
    ssh.setProcessChannelMode(QProcess::MergedChannels);
    // With stdin on the null device, ssh has nothing to read from except the askpass program.
    ssh.setStandardInputFile(QProcess::nullDevice());
    // -F /dev/null ignores the user's ssh config, and host key checks are off for the throwaway
    // daemon. Password-only authentication with one prompt makes this a single try; on success the
    // remote command true ends the session at once.
    ssh.start(u"/usr/bin/ssh"_s,
              {u"-F"_s, u"/dev/null"_s, u"-p"_s, QString::number(port), u"-o"_s, u"StrictHostKeyChecking=no"_s,
               u"-o"_s, u"UserKnownHostsFile=/dev/null"_s, u"-o"_s, u"PubkeyAuthentication=no"_s,
               u"-o"_s, u"PreferredAuthentications=password"_s, u"-o"_s, u"NumberOfPasswordPrompts=1"_s,
               u"-o"_s, u"ConnectTimeout=10"_s, u"-o"_s, u"LogLevel=ERROR"_s, testUser + u"@127.0.0.1"_s,
               u"true"_s});
    // After 30 s ssh is killed; the exit status is then not a normal exit, so the status becomes
    // -1 and the test fails.
    if (!ssh.waitForFinished(30000))
        ssh.kill();
    return {ssh.exitStatus() == QProcess::NormalExit ? ssh.exitCode() : -1, QString::fromUtf8(ssh.readAll())};
}

} // namespace

class TestTestSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runningSshdRefusesTheTestUsersAtOnce();
};

void TestTestSetup::runningSshdRefusesTheTestUsersAtOnce()
{
    // Both the test users and the drop-in are created by test-setup, which refuses to run without
    // root.
    if (::getuid() != 0)
        QSKIP("scripts/test-setup needs root");
    if (!SshdFixture::available())
        QSKIP("no sshd here");

    TestHome home;
    const QString dropIns = home.path() + u"/sshd_config.d"_s;
    QVERIFY(QDir().mkpath(dropIns));
    SshdFixture::Config config;
    config.passwordAuthentication = true;
    // The fixture daemon includes the drop-in folder, so whatever test-setup writes there applies
    // to it in the same way as to the system's daemon.
    config.extraLines = {u"Include "_s + dropIns + u"/*.conf"_s};
    SshdFixture sshd(config);
    QVERIFY2(sshd.start(), qPrintable(sshd.error()));

    QProcess setup;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables point test-setup at this daemon's drop-in folder, config file and pidfile.
    environment.insert(u"FERROBAY_SSHD_CONFIG_DIR"_s, dropIns);
    environment.insert(u"FERROBAY_SSHD_CONFIG"_s, sshd.configFile());
    environment.insert(u"FERROBAY_SSHD_PIDFILE"_s, sshd.pidFile());
    setup.setProcessEnvironment(environment);
    setup.setProcessChannelMode(QProcess::MergedChannels);
    setup.start(QStringLiteral(FERROBAY_SOURCE_DIR) + u"/scripts/test-setup"_s);
    QVERIFY(setup.waitForFinished(60000));
    const QByteArray said = setup.readAll();
    // On failure the script's merged output becomes the message.
    QVERIFY2(setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0, said.constData());

    // The sshd was already running when the drop-in was written.
    const Attempt attempt = passwordLogin(home, sshd.port());
    // ssh exits 255 on both a refused login and a failed connection; only the "Permission denied"
    // text separates the two.
    QVERIFY2(attempt.status == 255 && attempt.output.contains(u"Permission denied"_s),
             qPrintable(u"status %1: %2"_s.arg(attempt.status).arg(attempt.output)));
    // The drop-in must be in place after the run, so the refusal came with it and not from some
    // other cause.
    QVERIFY(QFile::exists(dropIns + u"/ferrobay-test-users.conf"_s));
}

QTEST_GUILESS_MAIN(TestTestSetup)
#include "tst_testsetup.moc"
