#include "platform/AgentSocket.h"

#include "TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

class TestAgentSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fromShowEnvironment_data();
    void fromShowEnvironment();
    void wellKnownSocket_data();
    void wellKnownSocket();
    void systemdAnswerWinsAndIsKept();
    void firstLookupNeverWaitsForSystemd();
    void withoutSystemdAnswerSocketsStandIn_data();
    void withoutSystemdAnswerSocketsStandIn();

private:
    /// Puts a stand-in systemctl (or none, for an empty body) first in PATH.
    void installSystemctl(const QByteArray &body);
    QString listen(const QString &relativePath);

    std::unique_ptr<TestHome> m_home;
    QByteArray m_path;
    QByteArray m_runtimeDir;
    std::vector<std::unique_ptr<QLocalServer>> m_sockets;
};

void TestAgentSocket::init()
{
    m_home = std::make_unique<TestHome>();
    m_path = qgetenv("PATH");
    m_runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", m_home->runtimeDir().toUtf8());
}

void TestAgentSocket::cleanup()
{
    m_sockets.clear();
    qputenv("PATH", m_path);
    if (m_runtimeDir.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_runtimeDir);
    m_home.reset();
}

void TestAgentSocket::installSystemctl(const QByteArray &body)
{
    const QString bin = m_home->path() + u"/bin"_s;
    QDir().mkpath(bin);
    if (!body.isEmpty()) {
        QByteArray script = body;
        script.replace("DIR", QFile::encodeName(m_home->path()));
        const QString path = m_home->write(u"bin/systemctl"_s, script);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_path);
    } else {
        qputenv("PATH", QFile::encodeName(bin));
    }
}

QString TestAgentSocket::listen(const QString &relativePath)
{
    const QString path = m_home->runtimeDir() + u'/' + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto server = std::make_unique<QLocalServer>();
    if (!server->listen(path))
        qWarning() << "cannot listen on" << path << server->errorString();
    m_sockets.push_back(std::move(server));
    return path;
}

void TestAgentSocket::fromShowEnvironment_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("socket");
    QTest::newRow("plain") << QByteArray("HOME=/home/u\nSSH_AUTH_SOCK=/run/user/1000/gcr/ssh\nLANG=C\n")
                           << u"/run/user/1000/gcr/ssh"_s;
    QTest::newRow("absent") << QByteArray("HOME=/home/u\nLANG=C\n") << QString();
    QTest::newRow("empty value") << QByteArray("SSH_AUTH_SOCK=\n") << QString();
    QTest::newRow("longer names are other variables")
        << QByteArray("XSSH_AUTH_SOCK=/x\nSSH_AUTH_SOCKET=/y\n") << QString();
    QTest::newRow("single-quoted") << QByteArray("SSH_AUTH_SOCK='/tmp/my agent'\n") << u"/tmp/my agent"_s;
    QTest::newRow("C-quoted escapes") << QByteArray(R"(SSH_AUTH_SOCK=$'/tmp/a\'b \x41\101\\c')" "\n")
                                      << u"/tmp/a'b AA\\c"_s;
    QTest::newRow("C-quoted UTF-8 bytes") << QByteArray(R"(SSH_AUTH_SOCK=$'/tmp/\320\272\xd0\xbb')" "\n")
                                          << u"/tmp/кл"_s;
    QTest::newRow("raw UTF-8") << QByteArray("SSH_AUTH_SOCK=/tmp/ключ\n") << u"/tmp/ключ"_s;
    QTest::newRow("no line feed at the end") << QByteArray("SSH_AUTH_SOCK=/s") << u"/s"_s;
}

void TestAgentSocket::fromShowEnvironment()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, socket);
    QCOMPARE(AgentSocket::fromShowEnvironment(output), socket);
}

void TestAgentSocket::wellKnownSocket_data()
{
    QTest::addColumn<QStringList>("sockets");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{} << QStringList{} << QString();
    QTest::newRow("gcr only") << QStringList{u"gcr/ssh"_s} << QStringList{} << u"gcr/ssh"_s;
    QTest::newRow("keyring before gcr") << QStringList{u"gcr/ssh"_s, u"keyring/ssh"_s} << QStringList{} << u"keyring/ssh"_s;
    QTest::newRow("ssh-agent first") << QStringList{u"gcr/ssh"_s, u"keyring/ssh"_s, u"ssh-agent.socket"_s}
                                     << QStringList{} << u"ssh-agent.socket"_s;
    QTest::newRow("a plain file is no socket") << QStringList{u"gcr/ssh"_s} << QStringList{u"ssh-agent.socket"_s, u"keyring/ssh"_s}
                                               << u"gcr/ssh"_s;
}

void TestAgentSocket::wellKnownSocket()
{
    QFETCH(QStringList, sockets);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    for (const QString &socket : sockets)
        listen(socket);
    for (const QString &file : files)
        m_home->write(u"run/"_s + file, "x");
    QCOMPARE(AgentSocket::wellKnownSocket(m_home->runtimeDir()),
             expected.isEmpty() ? QString() : m_home->runtimeDir() + u'/' + expected);
}

void TestAgentSocket::systemdAnswerWinsAndIsKept()
{
    listen(u"gcr/ssh"_s);
    installSystemctl("#!/bin/sh\n"
                     "echo \"$*\" >> DIR/systemctl-runs\n"
                     "printf 'HOME=/x\\nSSH_AUTH_SOCK=/run/agent of systemd\\n'\n");
    QTRY_COMPARE(AgentSocket::lookup(), u"/run/agent of systemd"_s);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(AgentSocket::lookup(), u"/run/agent of systemd"_s);
    QFile runs(m_home->path() + u"/systemctl-runs"_s);
    QVERIFY(runs.open(QIODevice::ReadOnly));
    QCOMPARE(runs.readAll(), QByteArray("--user show-environment\n"));
}

void TestAgentSocket::firstLookupNeverWaitsForSystemd()
{
    const QString gcr = listen(u"gcr/ssh"_s);
    installSystemctl("#!/bin/sh\nprintf 'SSH_AUTH_SOCK=/run/agent of systemd\\n'\n");
    // systemctl answers within milliseconds, but the event loop has not run to take the answer.
    QCOMPARE(AgentSocket::lookup(), gcr);
    QTRY_COMPARE(AgentSocket::lookup(), u"/run/agent of systemd"_s);
}

void TestAgentSocket::withoutSystemdAnswerSocketsStandIn_data()
{
    QTest::addColumn<QByteArray>("systemctl");
    QTest::newRow("no systemctl") << QByteArray();
    QTest::newRow("systemctl fails") << QByteArray("#!/bin/sh\necho 'Failed to connect to bus' >&2\nexit 1\n");
    QTest::newRow("no such variable") << QByteArray("#!/bin/sh\necho HOME=/x\n");
    QTest::newRow("systemctl cannot start") << QByteArray("#!/nonexistent/interpreter\n");
    QTest::newRow("systemctl hangs") << QByteArray("#!/bin/sh\nexec /bin/sleep 1000\n");
}

void TestAgentSocket::withoutSystemdAnswerSocketsStandIn()
{
    QFETCH(QByteArray, systemctl);
    const QString gcr = listen(u"gcr/ssh"_s);
    installSystemctl(systemctl);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(AgentSocket::lookup(), gcr);
    QCOMPARE(AgentSocket::lookup(), gcr);
    // Never the 5 s a hanging systemctl is given, let alone forever.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(50);
    QCOMPARE(AgentSocket::lookup(), gcr);
}

QTEST_GUILESS_MAIN(TestAgentSocket)
#include "tst_agentsocket.moc"
