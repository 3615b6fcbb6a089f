/*
 * Tests PacServer, a loopback HTTP server that answers any request with PacServer::response of its
 * current content and then closes. A raw POSIX Client lets each test control exactly what is sent,
 * when the write side closes and how slowly the answer is read, so the server can be watched with
 * silent, partial, slow and vanishing clients. The cases cover the response bytes, the idle and
 * silent timeouts, the connection cap and which connection it evicts, how the cap follows the
 * descriptor limit, the loopback-only binding, and whether connections are released.
 */
#include "pac/PacGenerator.h"
#include "pac/PacServer.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A plain blocking client, so a test can send nothing, half-close or read slowly at will.
class Client
{
public:
    // Connects in the constructor with a blocking connect; isConnected reports the outcome, and
    // the destructor closes the socket either way.
    Client(const QHostAddress &address, quint16 port)
    {
        // The address family follows the target, so the same class can probe IPv6 loopback and the
        // machine's other addresses.
        const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        m_fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage storage{};
        socklen_t length;
        if (v6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            // Q_IPV6ADDR holds the 16 address bytes already in network order, so they are copied
            // as they are.
            std::memcpy(&a->sin6_addr, bytes.c, 16);
            length = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            // toIPv4Address returns host order, hence htonl.
            a->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof *a;
        }
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&storage), length) == 0;
    }
    explicit Client(quint16 port) : Client(QHostAddress::LocalHost, port) {}
    ~Client() { ::close(m_fd); }

    bool isConnected() const { return m_connected; }
    // A blocking send returns once all bytes are queued; anything shorter records a failure.
    void send(const QByteArray &bytes) { QCOMPARE(::send(m_fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL), bytes.size()); }
    // Shutting the write side lets the server see the end of input while the answer can still be
    // read.
    void halfClose() { ::shutdown(m_fd, SHUT_WR); }
    /// Closing then sends a reset instead of an orderly end.
    void resetOnClose()
    {
        // Linger switched on with a zero time is what turns close into an abort.
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }

    // True when data or an end of stream is ready within ms; 0 checks without waiting.
    bool hasInputWithin(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    /// Everything until the server closes; `closed` tells whether it did so cleanly (not by a
    /// reset) within the time.
    QByteArray readToEnd(bool *closed = nullptr, int ms = 5000)
    {
        QByteArray bytes;
        char buffer[65536];
        if (closed)
            *closed = false;
        // Stops when nothing arrives within ms, which leaves closed false; a reset also leaves it
        // false, because recv then returns -1.
        while (hasInputWithin(ms)) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed)
                    *closed = n == 0;
                break;
            }
            bytes.append(buffer, n);
        }
        return bytes;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// An empty result means the connection failed; otherwise it is whatever arrived until close or
// until 5 seconds of silence.
QByteArray fetch(quint16 port, const QByteArray &request = "GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
{
    Client client(port);
    if (!client.isConnected())
        return {};
    client.send(request);
    return client.readToEnd();
}

// The head every answer must carry; Content-Length counts body bytes.
QByteArray expectedHead(qsizetype length)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: "
        + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
}

// Binding ::1 on port 0 shows whether IPv6 loopback exists, and closing the socket releases that
// port at once.
bool ipv6LoopbackAvailable()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

class TestPacServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void servesFallbackBeforeAnyGeneration();
    void anyRequestGetsTheSameAnswer_data();
    void anyRequestGetsTheSameAnswer();
    void contentLengthCountsUtf8Bytes();
    void largeContentArrivesWhole();
    void clientLeavingMidAnswerHarmsNothing();
    void silentClientIsAnsweredOnlyOnceItSendsOrHalfCloses();
    void silentClientIsClosedAfterIdleTimeout();
    void requestInPiecesIsReadToItsEnd();
    void connectionsAreCapped();
    void connectionBeingAnsweredIsNeverEvicted();
    void capFollowsTheRaisedDescriptorLimit();
    void listensOnLoopbackOnly();
    void contentAndCustomFlag();
    void takenPortFailsToStart();
    void manyConnectionsLeaveNothingOpen();
};

void TestPacServer::servesFallbackBeforeAnyGeneration()
{
    // Port 0 lets start pick a free port, which port() then reports.
    PacServer server(0);
    QVERIFY(!server.isListening());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(server.port() != 0);
    QCOMPARE(server.url(), u"http://127.0.0.1:%1/proxy.pac"_s.arg(server.port()));
    // Before any setContent, the body is the fallback PAC in UTF-8.
    const QByteArray body = QString(PacGenerator::fallbackPac).toUtf8();
    QCOMPARE(fetch(server.port()), expectedHead(body.size()) + body);
}

void TestPacServer::anyRequestGetsTheSameAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("published path") << QByteArray("GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTest::newRow("other path and query") << QByteArray("GET /wpad.dat?x=1 HTTP/1.0\r\n\r\n");
    QTest::newRow("other method") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    // The request is never interpreted: any bytes, even ones that are not HTTP, get the same
    // answer.
    QTest::newRow("not http at all") << QByteArray("\x01\x02garbage");
    // A 200000-byte request spans several reads and must still get the answer.
    QTest::newRow("longer than one read") << QByteArray("GET /" + QByteArray(200000, 'a') + " HTTP/1.1\r\n\r\n");
}

void TestPacServer::anyRequestGetsTheSameAnswer()
{
    QFETCH(QByteArray, request);
    PacServer server(0);
    QVERIFY(server.start());
    server.setContent(u"function FindProxyForURL(url, host) {\n    return \"DIRECT\";\n}"_s);
    QCOMPARE(fetch(server.port(), request), PacServer::response(server.content()));
}

void TestPacServer::contentLengthCountsUtf8Bytes()
{
    PacServer server(0);
    QVERIFY(server.start());
    const QString pac = u"function FindProxyForURL(url, host) {\n"
                        "    if (shExpMatch(host, \"b\u00FCr\u00F6.example\")) return \"SOCKS5 127.0.0.1:1080\"; // \u6771\u4EAC\n"
                        "    return \"DIRECT\";\n}"_s;
    server.setContent(pac);
    const QByteArray body = pac.toUtf8();
    // The umlauts and CJK characters take several UTF-8 bytes each, so Content-Length must exceed
    // the character count.
    QVERIFY(body.size() > pac.size());
    QCOMPARE(fetch(server.port()), expectedHead(body.size()) + body);
}

void TestPacServer::largeContentArrivesWhole()
{
    PacServer server(0);
    QVERIFY(server.start());
    QString pac = u"function FindProxyForURL(url, host) {\n"_s;
    // 40000 lines make an answer of a few megabytes, larger than a socket buffer.
    for (int i = 0; i < 40000; ++i)
        pac += u"    if (shExpMatch(host, \"h%1.corp\")) return \"SOCKS5 127.0.0.1:1080\"; // Office\n"_s.arg(i);
    pac += u"    return \"DIRECT\";\n}"_s;
    server.setContent(pac);

    // The client waits before reading, so the server meets a full socket buffer mid-answer.
    Client client(server.port());
    client.send("GET / HTTP/1.1\r\n\r\n");
    QVERIFY(client.hasInputWithin(5000));
    // Waiting after the first bytes lets the server fill the socket buffer and then wait for room
    // to write.
    QTest::qWait(50);
    bool closed = false;
    const QByteArray answer = client.readToEnd(&closed);
    // closed confirms an orderly end after the full answer rather than a reset.
    QVERIFY(closed);
    QCOMPARE(answer.size(), PacServer::response(pac).size());
    QVERIFY(answer == PacServer::response(pac));
}

// Large answers go out from a memory file, whose send raises SIGPIPE when the client is gone.
void TestPacServer::clientLeavingMidAnswerHarmsNothing()
{
    PacServer server(0);
    QVERIFY(server.start());
    QString pac = u"function FindProxyForURL(url, host) {\n"_s;
    for (int i = 0; i < 40000; ++i)
        pac += u"    if (shExpMatch(host, \"h%1.corp\")) return \"SOCKS5 127.0.0.1:1080\";\n"_s.arg(i);
    pac += u"}"_s;
    server.setContent(pac);
    // Each client leaves mid-answer with a reset; the server must survive all 20 and free every
    // connection.
    for (int i = 0; i < 20; ++i) {
        auto client = std::make_unique<Client>(server.port());
        client->send("GET / HTTP/1.1\r\n\r\n");
        QVERIFY(client->hasInputWithin(5000));
        client->resetOnClose();
        client.reset();
    }
    QTRY_COMPARE(server.openConnectionCount(), 0);
    // The server still sends whole answers afterwards.
    QVERIFY(fetch(server.port()) == PacServer::response(pac));
}

void TestPacServer::silentClientIsAnsweredOnlyOnceItSendsOrHalfCloses()
{
    PacServer server(0);
    QVERIFY(server.start());
    const QByteArray answer = PacServer::response(server.content());

    Client sender(server.port());
    // There is no answer until the client sends something, and a single byte is enough.
    QVERIFY(!sender.hasInputWithin(150));
    sender.send("G");
    QCOMPARE(sender.readToEnd(), answer);

    Client halfCloser(server.port());
    QVERIFY(!halfCloser.hasInputWithin(150));
    // A half-close with nothing sent also counts as the request.
    halfCloser.halfClose();
    bool closed = false;
    QCOMPARE(halfCloser.readToEnd(&closed), answer);
    QVERIFY(closed);
}

void TestPacServer::silentClientIsClosedAfterIdleTimeout()
{
    PacServerOptions options;
    // A 100 ms idle time keeps the test short.
    options.idleTimeout = std::chrono::milliseconds(100);
    PacServer server(0, options);
    QVERIFY(server.start());

    // The server's close is what ends the read: a connection never accepted would hang instead.
    // (Counting the open connection first would race the short timeout on a busy machine.)
    Client silent(server.port());
    bool closed = false;
    QCOMPARE(silent.readToEnd(&closed), QByteArray());
    QVERIFY(closed);
    QTRY_COMPARE(server.openConnectionCount(), 0);

    // A client that asks at once is not affected.
    QCOMPARE(fetch(server.port()), PacServer::response(server.content()));
}

// Closing with unread input sends a reset, and a reset makes the client drop the answer it has
// not read yet. A request whose rest arrives after the answer went out must not cause that.
void TestPacServer::requestInPiecesIsReadToItsEnd()
{
    PacServerOptions options;
    options.idleTimeout = std::chrono::milliseconds(1000);
    PacServer server(0, options);
    QVERIFY(server.start());
    const QByteArray answer = PacServer::response(server.content());

    Client client(server.port());
    // The answer already comes after the first line, before the headers are complete.
    client.send("GET /proxy.pac HTTP/1.1\r\n");
    QVERIFY(client.hasInputWithin(5000));
    // The rest of the request arrives after the answer, and the server must read it so that its
    // close stays orderly.
    client.send("Host: 127.0.0.1\r\n\r\n");
    bool closed = false;
    QCOMPARE(client.readToEnd(&closed), answer);
    QVERIFY(closed);
    // The client's half-close gives the server the end of input it waits for before it drops the
    // connection.
    client.halfClose();
    QTRY_COMPARE(server.openConnectionCount(), 0);

    // One that never finishes is dropped after the idle time.
    Client stuck(server.port());
    // An unfinished request still gets the answer, but the connection stays open until the 1
    // second idle time passes.
    stuck.send("GET /");
    QCOMPARE(stuck.readToEnd(&closed), answer);
    QVERIFY(closed);
    QCOMPARE(server.openConnectionCount(), 1);
    QTRY_COMPARE(server.openConnectionCount(), 0);
}

void TestPacServer::connectionsAreCapped()
{
    PacServerOptions options;
    // With a cap of 3 and six silent clients, the count levels off at 3 as each newcomer evicts
    // the oldest.
    options.maxConnections = 3;
    PacServer server(0, options);
    QVERIFY(server.start());

    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(std::make_unique<Client>(server.port()));
        QVERIFY(idle.back()->isConnected());
        QTRY_COMPARE(server.openConnectionCount(), std::min(i + 1, 3));
    }
    // The longest idle made room, oldest first; the newest are still open.
    for (int i = 0; i < 3; ++i) {
        bool closed = false;
        QCOMPARE(idle[i]->readToEnd(&closed), QByteArray());
        QVERIFY(closed);
    }
    // The three newest have received nothing, neither data nor a close.
    for (int i = 3; i < 6; ++i)
        QVERIFY(!idle[i]->hasInputWithin(0));

    // A full fetch still works at the cap, and the count never rises above it.
    QCOMPARE(fetch(server.port()), PacServer::response(server.content()));
    QVERIFY(server.openConnectionCount() <= 3);
}

// A slow reader of a large answer holds on to it: neither the cap nor a content change nor the
// short timeout of silent connections cuts it off; new connections wait for room instead.
void TestPacServer::connectionBeingAnsweredIsNeverEvicted()
{
    PacServerOptions options;
    options.maxConnections = 2;
    // Silent connections are closed after 300 ms.
    options.silentTimeout = std::chrono::milliseconds(300);
    PacServer server(0, options);
    QVERIFY(server.start());
    QString large = u"function FindProxyForURL(url, host) {\n"_s;
    for (int i = 0; i < 60000; ++i)
        large += u"    if (shExpMatch(host, \"h%1.corp\")) return \"SOCKS5 127.0.0.1:1080\";\n"_s.arg(i);
    large += u"    return \"DIRECT\";\n}"_s;
    server.setContent(large);
    const QByteArray first = PacServer::response(large);

    Client slow(server.port());
    slow.send("GET / HTTP/1.1\r\n\r\n");
    QVERIFY(slow.hasInputWithin(5000));
    Client silent(server.port());
    // Both places are now taken, one answering and one silent.
    QTRY_COMPARE(server.openConnectionCount(), 2);

    // The next arrival evicts the silent connection, not the one being answered.
    Client next(server.port());
    bool closed = false;
    QCOMPARE(silent.readToEnd(&closed), QByteArray());
    QVERIFY(closed);
    // The content change reaches the next answer but not the one already in progress.
    server.setContent(u"// second"_s);
    next.send("GET / HTTP/1.1\r\n\r\n");
    QCOMPARE(next.readToEnd(), PacServer::response(u"// second"_s));

    // Both places taken by answers in progress: a new client waits in the backlog.
    server.setContent(large + u"//"_s);
    Client second(server.port());
    second.send("GET / HTTP/1.1\r\n\r\n");
    QVERIFY(second.hasInputWithin(5000));
    QTRY_COMPARE(server.openConnectionCount(), 2);
    Client waiting(server.port());
    waiting.send("GET / HTTP/1.1\r\n\r\n");
    QVERIFY(!waiting.hasInputWithin(500)); // longer than the silent timeout

    // The answers in progress arrive whole, the old text included, and then room is made.
    const QByteArray received = slow.readToEnd(&closed);
    QVERIFY(closed);
    QCOMPARE(received.size(), first.size());
    QVERIFY(received == first);
    QVERIFY(second.readToEnd() == PacServer::response(large + u"//"_s));
    QVERIFY(waiting.readToEnd() == PacServer::response(large + u"//"_s));
    QTRY_COMPARE(server.openConnectionCount(), 0);
}

void TestPacServer::capFollowsTheRaisedDescriptorLimit()
{
    PacServer server(0);
    QVERIFY(server.start());
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The soft descriptor limit must already equal the hard limit. The cap is then the smaller of
    // the default maxConnections and the soft limit minus 256; a limit of 4096, for example,
    // allows at most 3840.
    QCOMPARE(limit.rlim_cur, limit.rlim_max);
    QVERIFY(server.maxConnections() > 256);
    QVERIFY(rlim_t(server.maxConnections()) < limit.rlim_cur);
    QCOMPARE(server.maxConnections(),
             int(std::min<rlim_t>(PacServerOptions().maxConnections, limit.rlim_cur - 256)));
}

void TestPacServer::listensOnLoopbackOnly()
{
    PacServer server(0);
    QVERIFY(server.start());
    const QByteArray answer = PacServer::response(server.content());

    // IPv6 is checked only where the machine has a ::1 loopback.
    if (ipv6LoopbackAvailable()) {
        Client v6(QHostAddress::LocalHostIPv6, server.port());
        QVERIFY(v6.isConnected());
        v6.send("GET / HTTP/1.1\r\n\r\n");
        QCOMPARE(v6.readToEnd(), answer);
    }

    QList<QHostAddress> others;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        // Scoped addresses are left out, because Client cannot pass a scope id when it connects.
        if (!address.isLoopback() && address.scopeId().isEmpty())
            others.append(address);
    }
    if (others.isEmpty())
        QSKIP("this machine has no address besides loopback");
    for (const QHostAddress &address : std::as_const(others)) {
        Client outside(address, server.port());
        // Every address other than loopback must refuse the connection.
        QVERIFY2(!outside.isConnected(), qPrintable(address.toString()));
    }
}

void TestPacServer::contentAndCustomFlag()
{
    PacServer server(0);
    // Before any setContent, the content is the fallback PAC and custom mode is off.
    QCOMPARE(server.content(), QString(PacGenerator::fallbackPac));
    QVERIFY(!server.isCustom());
    QVERIFY(server.start());

    QSignalSpy contentSpy(&server, &PacServer::contentChanged);
    QSignalSpy customSpy(&server, &PacServer::customChanged);
    server.setContent(u"// edited"_s);
    // Setting the same text again emits nothing, so contentChanged fires only once.
    server.setContent(u"// edited"_s);
    QCOMPARE(contentSpy.size(), 1);
    // The 9 bytes of "// edited" set the Content-Length.
    QCOMPARE(fetch(server.port()), expectedHead(9) + "// edited");

    server.setCustom(true);
    // A repeated setCustom with the same value emits no second customChanged either.
    server.setCustom(true);
    QVERIFY(server.isCustom());
    QCOMPARE(customSpy.size(), 1);
}

void TestPacServer::takenPortFailsToStart()
{
    PacServer first(0);
    QVERIFY(first.start());
    // The second server asks for the port the first one holds.
    PacServer second(first.port());
    QVERIFY(!second.start());
    QVERIFY(!second.isListening());
    QVERIFY(!second.errorString().isEmpty());
    // url depends only on the configured port, so it matches even though the second server never
    // listens.
    QCOMPARE(second.url(), first.url());
    // The first keeps serving.
    QCOMPARE(fetch(first.port()), PacServer::response(first.content()));
}

void TestPacServer::manyConnectionsLeaveNothingOpen()
{
    PacServer server(0);
    QVERIFY(server.start());
    const QByteArray answer = PacServer::response(server.content());
    // 300 fetches in a row with the content switched halfway; the fetch with index 150 must
    // already see the new text.
    for (int i = 0; i < 300; ++i) {
        if (i == 150)
            server.setContent(u"// second"_s);
        QCOMPARE(fetch(server.port()), i < 150 ? answer : PacServer::response(u"// second"_s));
    }
    // Every connection must be released afterwards, with none left open.
    QTRY_COMPARE(server.openConnectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestPacServer)
#include "tst_pacserver.moc"
