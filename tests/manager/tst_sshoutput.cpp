// What single lines of ssh's error output say about a run: failed forwards and logins that
// cannot succeed by retrying. The lines are those OpenSSH writes (with its "\r\n" ends when a
// terminal is involved).
#include "manager/SshOutput.h"
#include "manager/SshOutputReader.h"

#include <QTest>

using namespace Qt::StringLiterals;

// QTest::addColumn and QFETCH need the optional type registered with the meta-type system.
Q_DECLARE_METATYPE(std::optional<ForwardFailure>)

namespace {

// Fields go in the order kind, address, port, reason; an empty address means ssh's line named no
// address.
ForwardFailure local(const QString &address, qint64 port, const QString &reason)
{
    return {ForwardFailure::Local, address, port, reason};
}

ForwardFailure remote(const QString &address, qint64 port)
{
    // Remote failures always carry this fixed reason, so expected values need no reason argument.
    return {ForwardFailure::Remote, address, port, u"refused by the server"_s};
}

} // namespace

class TestSshOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forwardFailure_data();
    void forwardFailure();
    void forwardText_data();
    void forwardText();
    void followUpLinesFoldIntoTheirForward();
    void authenticationFailure_data();
    void authenticationFailure();
    void readerSplitsChunksAnywhere();
    void readerTakesTheLastLineAtTheEnd();
    void readerSkipsOverlongLines();
};

void TestSshOutput::forwardFailure_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::optional<ForwardFailure>>("expected");
    // An empty optional is the expected result for any line that is not a forward failure.
    const std::optional<ForwardFailure> none;

    // Line ends such as "\r\n" are dropped; the address comes from inside the brackets, the port
    // from after the colon and the reason from after ": ".
    QTest::newRow("local port taken")
        << "bind [127.0.0.1]:8080: Address already in use\r\n"_ba
        << std::optional(local(u"127.0.0.1"_s, 8080, u"Address already in use"_s));
    QTest::newRow("IPv6 listener")
        << "bind [::1]:5432: Address already in use"_ba
        << std::optional(local(u"::1"_s, 5432, u"Address already in use"_s));
    QTest::newRow("privileged port")
        << "bind [0.0.0.0]:80: Permission denied\n"_ba << std::optional(local(u"0.0.0.0"_s, 80, u"Permission denied"_s));
    // A "cannot listen" line gives a port but no address.
    QTest::newRow("cannot listen")
        << "channel_setup_fwd_listener_tcpip: cannot listen to port: 8080\r"_ba
        << std::optional(local({}, 8080, u"cannot listen to port"_s));
    // The summary line has neither address nor port: port 0, and the whole line becomes the
    // reason.
    QTest::newRow("every local forward failed")
        << "Could not request local forwarding."_ba
        << std::optional(local({}, 0, u"Could not request local forwarding."_s));
    QTest::newRow("remote port refused")
        << "Warning: remote port forwarding failed for listen port 9000\r\n"_ba
        << std::optional(remote({}, 9000));
    // Both the "Warning:" and "Error:" prefixes count as a remote refusal.
    QTest::newRow("remote port refused, ssh gives up")
        << "Error: remote port forwarding failed for listen port 9000"_ba << std::optional(remote({}, 9000));
    // A refused socket forward puts its path in the address field with port 0.
    QTest::newRow("remote socket refused")
        << "Warning: remote port forwarding failed for listen path /run/app.sock"_ba
        << std::optional(remote(u"/run/app.sock"_s, 0));

    QTest::newRow("ordinary warning") << "Warning: Permanently added '[127.0.0.1]:2222' (ED25519) to the list of known hosts."_ba << none;
    QTest::newRow("debug line of a listener that worked")
        << "debug1: Local forwarding listening on 127.0.0.1 port 8080."_ba << none;
    // A bind line without a port is no failure.
    QTest::newRow("bind without a port") << "bind [127.0.0.1]: Address already in use"_ba << none;
    // 70000 lies above the largest TCP port, 65535, so the line is rejected.
    QTest::newRow("bind with a port out of range") << "bind [127.0.0.1]:70000: Address already in use"_ba << none;
    QTest::newRow("cannot listen without a number") << "cannot listen to port: eighty"_ba << none;
    // The remote message only counts when it starts the line.
    QTest::newRow("remote failure quoted mid-line")
        << "remote said: Warning: remote port forwarding failed for listen port 9000"_ba << none;
    QTest::newRow("empty") << QByteArray() << none;
}

void TestSshOutput::forwardFailure()
{
    QFETCH(QByteArray, line);
    QFETCH(std::optional<ForwardFailure>, expected);
    QCOMPARE(SshOutput::forwardFailure(line), expected);
}

void TestSshOutput::forwardText_data()
{
    QTest::addColumn<ForwardFailure>("failure");
    QTest::addColumn<QString>("text");
    QTest::newRow("IPv4") << local(u"127.0.0.1"_s, 8080, u"Address already in use"_s)
                          << u"forward 127.0.0.1:8080 failed: Address already in use"_s;
    // IPv6 addresses keep their brackets so the port's colon stays distinct.
    QTest::newRow("IPv6 keeps brackets") << local(u"::1"_s, 8080, u"Address already in use"_s)
                                         << u"forward [::1]:8080 failed: Address already in use"_s;
    // With no address, the text names only the port.
    QTest::newRow("port only") << local({}, 8080, u"cannot listen to port"_s)
                               << u"forward port 8080 failed: cannot listen to port"_s;
    QTest::newRow("remote port") << remote({}, 9000) << u"forward remote port 9000 failed: refused by the server"_s;
    QTest::newRow("remote socket") << remote(u"/run/app.sock"_s, 0)
                                   << u"forward remote /run/app.sock failed: refused by the server"_s;
}

void TestSshOutput::forwardText()
{
    QFETCH(ForwardFailure, failure);
    QFETCH(QString, text);
    QCOMPARE(failure.text(), text);
}

// ssh 9.2 with -L 8080:… -L 127.0.0.1:8081:… both taken writes a bind line and a "cannot
// listen" line per forward, then one summary line: two failures, each named by its bind line.
void TestSshOutput::followUpLinesFoldIntoTheirForward()
{
    const QList<QByteArray> lines = {
        "Warning: Permanently added '[127.0.0.1]:2222' (ED25519) to the list of known hosts.\r\n",
        "bind [127.0.0.1]:8080: Address already in use\r\n",
        "channel_setup_fwd_listener_tcpip: cannot listen to port: 8080\r\n",
        "bind [127.0.0.1]:8081: Address already in use\r\n",
        "channel_setup_fwd_listener_tcpip: cannot listen to port: 8081\r\n",
        "Could not request local forwarding.\r\n",
        "channel_setup_fwd_listener_tcpip: cannot listen to port: 8082\r\n",
        "bind [127.0.0.1]:8080: Address already in use\r\n",
        "Warning: remote port forwarding failed for listen port 8080\r\n",
    };
    QList<ForwardFailure> failures;
    QList<bool> added;
    for (const QByteArray &line : lines) {
        if (auto failure = SshOutput::forwardFailure(line))
            added << SshOutput::addForwardFailure(failures, *failure);
    }
    // Traced: the first warning yields nothing, so eight lines give results. The bind lines for
    // 8080 and 8081 add; each following "cannot listen" for the same port folds in; the summary
    // folds in because failures already exist. The "cannot listen" for 8082 adds, having no bind
    // line of its own. The repeated 8080 bind is a duplicate, and the remote 8080 adds as a
    // different kind.
    QCOMPARE(added, (QList<bool>{true, false, true, false, false, true, false, true}));
    QCOMPARE(failures, (QList<ForwardFailure>{local(u"127.0.0.1"_s, 8080, u"Address already in use"_s),
                                              local(u"127.0.0.1"_s, 8081, u"Address already in use"_s),
                                              local({}, 8082, u"cannot listen to port"_s),
                                              remote({}, 8080)}));

    QList<ForwardFailure> alone;
    // With no earlier failure, the summary line is added as a failure of its own.
    QVERIFY(SshOutput::addForwardFailure(alone, *SshOutput::forwardFailure("Could not request local forwarding.")));
    QCOMPARE(alone.size(), 1);
}

void TestSshOutput::authenticationFailure_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("failure");

    QTest::newRow("wrong key") << "alice@127.0.0.1: Permission denied (publickey).\r\n"_ba << true;
    QTest::newRow("wrong password") << "Permission denied (publickey,password)."_ba << true;
    QTest::newRow("too many keys offered")
        << "Received disconnect from 10.0.0.5 port 22:2: Too many authentication failures"_ba << true;
    QTest::newRow("unknown host key") << "Host key verification failed.\r\n"_ba << true;
    QTest::newRow("changed host key banner")
        << "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"_ba << true;

    // Network errors such as a refused connection or a timeout are not login refusals.
    QTest::newRow("refused connection") << "ssh: connect to host db port 22: Connection refused"_ba << false;
    QTest::newRow("a listener without permission")
        << "bind [0.0.0.0]:80: Permission denied"_ba << false;
    // A frame made only of '@' signs is not the changed-host-key banner line.
    QTest::newRow("banner frame") << "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@"_ba << false;
    QTest::newRow("timeout") << "ssh: connect to host db port 22: Connection timed out"_ba << false;
}

void TestSshOutput::authenticationFailure()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, failure);
    QCOMPARE(SshOutput::isAuthenticationFailure(line), failure);
}

namespace {

// A run of ssh 9.2 with two forwards whose local ports were taken.
const QByteArray twoTakenPorts =
    "Warning: Permanently added '[127.0.0.1]:2222' (ED25519) to the list of known hosts.\r\n"
    "bind [127.0.0.1]:8080: Address already in use\r\n"
    "channel_setup_fwd_listener_tcpip: cannot listen to port: 8080\r\n"
    "bind [::1]:8081: Address already in use\r\n"
    "channel_setup_fwd_listener_tcpip: cannot listen to port: 8081\r\n"
    "Could not request local forwarding.\r\n";

// Only the two bind lines name failures; the "cannot listen" and summary lines fold into them.
const QList<ForwardFailure> twoTakenPortsFailures = {
    local(u"127.0.0.1"_s, 8080, u"Address already in use"_s),
    local(u"::1"_s, 8081, u"Address already in use"_s),
};

} // namespace

// Output arrives in chunks cut anywhere, also inside a line or between "\r" and "\n".
void TestSshOutput::readerSplitsChunksAnywhere()
{
    // Cuts run from 0 to the full size, so either chunk may be empty and a cut can fall between
    // "\r" and "\n".
    for (qsizetype cut = 0; cut <= twoTakenPorts.size(); ++cut) {
        SshOutputReader reader;
        // feed returns true when completed lines recorded a new forward failure, so at least one
        // of the two calls must report.
        const bool first = reader.feed(QByteArrayView(twoTakenPorts).first(cut));
        const bool second = reader.feed(QByteArrayView(twoTakenPorts).sliced(cut));
        QVERIFY2(first || second, qPrintable(QString::number(cut)));
        // The text ends in a newline, so finish has no pending line left to add.
        QVERIFY(!reader.finish());
        QCOMPARE(reader.forwardFailures(), twoTakenPortsFailures);
    }
    SshOutputReader byteByByte;
    int reports = 0;
    for (char byte : twoTakenPorts)
        reports += byteByByte.feed(QByteArrayView(&byte, 1)) ? 1 : 0;
    // Fed one byte at a time, the two failures are each reported once.
    QCOMPARE(reports, 2);
    QCOMPARE(byteByByte.forwardFailures(), twoTakenPortsFailures);
}

void TestSshOutput::readerTakesTheLastLineAtTheEnd()
{
    SshOutputReader reader;
    // Without a newline the line stays pending and is not yet parsed.
    QVERIFY(!reader.feed("bind [127.0.0.1]:8080: Address already in use"));
    QVERIFY(reader.forwardFailures().isEmpty());
    // finish parses the pending last line and reports the failure it adds.
    QVERIFY(reader.finish());
    QCOMPARE(reader.forwardFailures(), QList{local(u"127.0.0.1"_s, 8080, u"Address already in use"_s)});
    // A second finish finds nothing left.
    QVERIFY(!reader.finish());
}

void TestSshOutput::readerSkipsOverlongLines()
{
    SshOutputReader reader;
    // The noise is 100 bytes over the limit and holds no newline.
    const QByteArray noise(SshOutputReader::maxLineLength + 100, 'x');
    // A forward message at the end of an overlong line is part of that line, not ssh's own.
    reader.feed(noise.first(3000));
    // The overlong line spans two chunks, so the length limit has to hold across feeds.
    reader.feed(noise.sliced(3000));
    // This bind text still belongs to the unfinished overlong line until its newline, so it is
    // skipped.
    reader.feed("bind [127.0.0.1]:1: Address already in use\n");
    QVERIFY(reader.forwardFailures().isEmpty());
    // After that newline, lines are parsed normally again.
    QVERIFY(reader.feed("bind [127.0.0.1]:8080: Address already in use\n"));
    reader.feed(noise);
    // The trailing overlong noise is discarded at finish and adds nothing.
    QVERIFY(!reader.finish());
    QCOMPARE(reader.forwardFailures(), QList{local(u"127.0.0.1"_s, 8080, u"Address already in use"_s)});
}

QTEST_GUILESS_MAIN(TestSshOutput)
#include "tst_sshoutput.moc"
