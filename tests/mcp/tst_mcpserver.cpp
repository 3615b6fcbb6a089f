/*
 * Checks the tool server both in-process and as a child process. dispatch gives single JSON-RPC
 * messages to MCPServer::handle and compares the one newline-terminated line it returns, or the
 * lack of a reply, with expected JSON. The other tests start FERROBAY_BINARY with --mcp, write
 * lines to its standard input, close it, and check standard output, standard error and the exit
 * code. Each test function runs against a fresh TestHome that init creates and cleanup destroys.
 * Tests that need hosts write hosts.json into that home before asking the server.
 */
#include "mcp/MCPServer.h"
#include "model/HostJson.h"
#include "support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include "TestHome.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Reads a named file under mcp/data/ through TestHome's testData.
QByteArray fixture(const QString &name)
{
    return testData(u"mcp/data/"_s + name);
}

// Text that does not parse as a JSON object gives an empty object, which makes comparisons fail
// instead of crashing.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// The exact instructions string expected in every initialize result; it contains no characters
// that would need JSON escaping.
const QByteArray instructions =
    "Ferrobay keeps SSH tunnels open on this computer. Before connecting to an internal host, use find_route "
    "(one host) or list_tunnels (everything) to find the local port that reaches it. A Local forward is "
    "plain TCP: connect to its local address instead of the remote host:port. A SOCKS5 proxy (Dynamic "
    "rule) takes any host its SSH server can reach: use socks5h://127.0.0.1:PORT so DNS resolves on the "
    "remote side (internal names usually don't resolve locally), e.g. curl --proxy "
    "socks5h://127.0.0.1:PORT URL. These tools are read-only: if a tunnel is DOWN, ask the user to "
    "connect it in Ferrobay.";

// Builds the expected initialize result around the negotiated protocol version, with the build's
// FERROBAY_VERSION as the server version.
QByteArray initializeResult(const QByteArray &version)
{
    return R"({"protocolVersion":")" + version
        + R"(","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"ferrobay","version":")"
        + FERROBAY_VERSION + R"("},"instructions":")" + instructions + "\"}";
}

// The text is spliced in raw, so callers pass only text without quotes, backslashes or control
// characters. "isError" appears only when it is true.
QByteArray toolText(const QByteArray &text, bool isError)
{
    return R"({"content":[{"type":"text","text":")" + text + "\"}]" + (isError ? ",\"isError\":true}" : "}");
}

// Lists every entry under root, hidden ones included, with its size and modification time, sorted
// so that listings taken before and after can be compared and show any file the server created,
// changed or removed.
QStringList inventory(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries.append(info.filePath() + u' ' + QString::number(info.size()) + u' '
                       + QString::number(info.lastModified().toMSecsSinceEpoch()));
    }
    entries.sort();
    return entries;
}

// Runs the tool server on the input and returns its standard output; the rest through the
// out-parameters.
QByteArray serve(const QStringList &arguments, const QByteArray &input, QByteArray *errors = nullptr,
                 int *exitCode = nullptr)
{
    QProcess process;
    process.start(QStringLiteral(FERROBAY_BINARY), arguments);
    // Failures are returned as the output itself, so the caller's comparison fails and shows why.
    if (!process.waitForStarted(10000))
        return "not started";
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return "did not finish";
    if (errors)
        *errors = process.readAllStandardError();
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

} // namespace

class TestMCPServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before each test function and each data row, so every run starts from an
    // empty home.
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    void dispatch_data();
    void dispatch();
    void toolNamesFollowTheDefinitions();
    void protocolVersionsNewestFirst();
    void framingOverPipes();
    void overlongLinesAreSkipped();
    void anyArgumentSelectsTheServer_data();
    void anyArgumentSelectsTheServer();
    void toolsReadTheLiveConfiguration();
    void toolAnswerBytesAreQtsJson_data();
    void toolAnswerBytesAreQtsJson();
    void versionComesFromTheBundle();

private:
    // Owns the temporary home; resetting it in cleanup destroys the directory between tests.
    std::unique_ptr<TestHome> m_home;
};

void TestMCPServer::dispatch_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("response"); // empty: nothing is written

    // Each supported version that the client asks for is echoed back unchanged.
    QTest::newRow("initialize echoes a supported version")
        << R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})"_ba
        << R"({"jsonrpc":"2.0","id":1,"result":)" + initializeResult("2025-03-26") + "}";
    QTest::newRow("initialize with the newest version")
        << R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"_ba
        << R"({"jsonrpc":"2.0","id":1,"result":)" + initializeResult("2025-11-25") + "}";
    QTest::newRow("initialize with the previous version")
        << R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"_ba
        << R"({"jsonrpc":"2.0","id":1,"result":)" + initializeResult("2025-06-18") + "}";
    // An unknown, missing or ill-typed version falls back to the last entry of
    // supportedProtocolVersions.
    QTest::newRow("initialize with an unknown version")
        << R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})"_ba
        << R"({"jsonrpc":"2.0","id":2,"result":)" + initializeResult("2024-11-05") + "}";
    QTest::newRow("initialize without params")
        << R"({"jsonrpc":"2.0","id":3,"method":"initialize"})"_ba
        << R"({"jsonrpc":"2.0","id":3,"result":)" + initializeResult("2024-11-05") + "}";
    QTest::newRow("initialize with ill-typed params")
        << R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":20250326}})"_ba
        << R"({"jsonrpc":"2.0","id":4,"result":)" + initializeResult("2024-11-05") + "}";
    // A message without an id is a notification, and nothing is written even for initialize.
    QTest::newRow("initialize as a notification") << R"({"jsonrpc":"2.0","method":"initialize"})"_ba << QByteArray();
    QTest::newRow("tools/list") << R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})"_ba
                                << R"({"jsonrpc":"2.0","id":5,"result":)" + fixture(u"tools-list.json"_s) + "}";
    QTest::newRow("ping with a string id") << R"({"jsonrpc":"2.0","id":"a","method":"ping"})"_ba
                                           << R"({"jsonrpc":"2.0","id":"a","result":{}})"_ba;
    // Id 0 still counts as an id, and the reply carries "jsonrpc":"2.0" even when the request
    // omits it.
    QTest::newRow("ping with id 0") << R"({"id":0,"method":"ping"})"_ba << R"({"jsonrpc":"2.0","id":0,"result":{}})"_ba;
    // A null id is treated like a missing one, so no reply is written.
    QTest::newRow("ping with a null id") << R"({"jsonrpc":"2.0","id":null,"method":"ping"})"_ba << QByteArray();
    QTest::newRow("unknown method") << R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})"_ba
                                    << R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found: resources/list"}})"_ba;
    QTest::newRow("methods are case-sensitive") << R"({"id":8,"method":"Ping"})"_ba
                                                << R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found: Ping"}})"_ba;
    // A non-string method is reported with an empty name.
    QTest::newRow("method not a string") << R"({"id":9,"method":["ping"]})"_ba
                                         << R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Method not found: "}})"_ba;
    QTest::newRow("notification of an unknown method")
        << R"({"jsonrpc":"2.0","method":"notifications/initialized"})"_ba << QByteArray();
    // Unknown or missing tool names come back as a tool result with isError, not as a JSON-RPC
    // error.
    QTest::newRow("unknown tool") << R"({"id":10,"method":"tools/call","params":{"name":"nope"}})"_ba
                                  << R"({"jsonrpc":"2.0","id":10,"result":)" + toolText("Unknown tool: nope", true) + "}";
    QTest::newRow("tool call without params") << R"({"id":11,"method":"tools/call"})"_ba
                                              << R"({"jsonrpc":"2.0","id":11,"result":)" + toolText("Unknown tool: ", true) + "}";
    QTest::newRow("tool name not a string") << R"({"id":12,"method":"tools/call","params":{"name":1}})"_ba
                                            << R"({"jsonrpc":"2.0","id":12,"result":)" + toolText("Unknown tool: ", true) + "}";
    QTest::newRow("tool error is a result, not a JSON-RPC error")
        << R"({"id":13,"method":"tools/call","params":{"name":"find_route","arguments":{"target":"http://"}}})"_ba
        << R"({"jsonrpc":"2.0","id":13,"result":)"
               + toolText("Couldn't read a hostname from 'http://'. Pass a hostname, IP, host:port or URL.", true) + "}";
    // Non-object arguments are treated as none, so find_route reports that its target is required.
    QTest::newRow("arguments not an object count as none")
        << R"({"id":14,"method":"tools/call","params":{"name":"find_route","arguments":"db"}})"_ba
        << R"({"jsonrpc":"2.0","id":14,"result":)"
               + toolText("`target` is required: a hostname, IP, host:port or URL.", true) + "}";
    // The fresh home has no hosts.json, so list_tunnels gives the no-tunnels line without an error
    // flag.
    QTest::newRow("list_tunnels without hosts")
        << R"({"id":15,"method":"tools/call","params":{"name":"list_tunnels"}})"_ba
        << R"({"jsonrpc":"2.0","id":15,"result":)" + toolText("No tunnels are configured in Ferrobay.", false) + "}";
    QTest::newRow("tool call as a notification")
        << R"({"method":"tools/call","params":{"name":"list_tunnels"}})"_ba << QByteArray();
}

void TestMCPServer::dispatch()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, response);
    const auto written = MCPServer::handle(json(message));
    // A reply must exist exactly when one is expected; notifications must produce nothing.
    QCOMPARE(written.has_value(), !response.isEmpty());
    if (!written)
        return;
    // Exactly one line feed, at the end, keeps each reply a single line of newline-delimited
    // framing.
    QVERIFY(written->endsWith('\n'));
    QCOMPARE(written->count('\n'), 1);
    // Compared as parsed objects, so key order and spacing do not matter here; framingOverPipes
    // checks the exact bytes.
    QCOMPARE(json(*written), json(response));
}

void TestMCPServer::toolNamesFollowTheDefinitions()
{
    // The tool order is fixed, and executablePath must name a runnable file.
    QCOMPARE(MCPServer::toolNames(), (QStringList{u"list_tunnels"_s, u"find_route"_s}));
    QVERIFY(QFileInfo(MCPServer::executablePath()).isExecutable());
}

void TestMCPServer::protocolVersionsNewestFirst()
{
    // The order matters: the last entry is the fallback for unknown versions.
    QCOMPARE(MCPServer::supportedProtocolVersions(),
             (QStringList{u"2025-11-25"_s, u"2025-06-18"_s, u"2025-03-26"_s, u"2024-11-05"_s}));
}

void TestMCPServer::framingOverPipes()
{
    // Taken before the server starts, to show at the end that serving left the home untouched.
    const QStringList before = inventory(m_home->path());
    QProcess process;
    process.start(QStringLiteral(FERROBAY_BINARY), {u"--mcp"_s});
    QVERIFY(process.waitForStarted(10000));

    process.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 10000);
    // Exact bytes: keys come out in alphabetical order, as Qt's compact JSON writes them.
    QCOMPARE(process.readLine(), R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"_ba);
    // The tool server runs on the core alone: no GUI library is mapped.
    QFile maps(u"/proc/%1/maps"_s.arg(process.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libQt6Core"));
    QVERIFY(!mapped.contains("libQt6Gui") && !mapped.contains("libQt6Widgets"));

    // Blank and whitespace-only lines are skipped silently. "hello", "[1,2]", the batch array and
    // the truncated object each log an unparsable-line note. The notification and the null-id ping
    // produce no reply. Leading spaces and CRLF are accepted, an escaped \n inside a string stays
    // on one line, and the last line is handled at end of input without a line feed.
    process.write("\n"
                  "   \t \r\n"
                  R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
                  "hello\n"
                  "[1,2]\n"
                  "[{\"jsonrpc\":\"2.0\",\"id\":40,\"method\":\"ping\"}]\n"
                  "{\"id\":41,\"method\":\"ping\"\n"
                  R"({"jsonrpc":"2.0","id":"a","method":"ping"})" "\n"
                  R"({"jsonrpc":"2.0","id":null,"method":"ping"})" "\n"
                  R"(  {"jsonrpc":"2.0","id":-2.5,"method":"resources/list"})" "\r\n"
                  R"({"jsonrpc":"2.0","id":"\u00e9\n","method":"ping"})" "\n"
                  R"({"jsonrpc":"2.0","id":9,"method":"ping"})"); // no line feed before the end
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(10000));
    // Closing standard input must end the server normally with exit code 0.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    QCOMPARE(process.readAllStandardOutput(),
             R"({"id":"a","jsonrpc":"2.0","result":{}})" "\n"
             R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":-2.5,"jsonrpc":"2.0"})" "\n"
             R"({"id":"é\n","jsonrpc":"2.0","result":{}})" "\n"
             R"({"id":9,"jsonrpc":"2.0","result":{}})" "\n"_ba);
    // The ready line comes first, then one note for each of the four unparsable lines.
    QCOMPARE(process.readAllStandardError(),
             "[ferrobay-mcp] ready (Ferrobay " FERROBAY_VERSION ")\n"
             "[ferrobay-mcp] ignoring unparsable line\n"
             "[ferrobay-mcp] ignoring unparsable line\n"
             "[ferrobay-mcp] ignoring unparsable line\n"
             "[ferrobay-mcp] ignoring unparsable line\n"_ba);
    // Serving must not create, change or remove anything under the home.
    QCOMPARE(inventory(m_home->path()), before);
}

void TestMCPServer::overlongLinesAreSkipped()
{
    // A 3 MiB line comes before the ping and another after it, the last one without a line feed,
    // so both the mid-stream and end-of-input cases are skipped.
    const QByteArray huge(3 * 1024 * 1024, 'x');
    const QByteArray ping = R"({"id":1,"method":"ping"})";
    QByteArray errors;
    int exitCode = -1;
    QCOMPARE(serve({u"--mcp"_s}, huge + '\n' + ping + '\n' + huge, &errors, &exitCode),
             R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"_ba);
    QCOMPARE(exitCode, 0);
    // Each overlong line logs one note, while the ping between them is still answered.
    QCOMPARE(errors.count("ignoring a line longer than"), 2);
}

void TestMCPServer::anyArgumentSelectsTheServer_data()
{
    QTest::addColumn<QStringList>("arguments");
    // --mcp selects the server wherever it appears, even after --help or beside unrelated
    // arguments.
    QTest::newRow("alone") << QStringList{u"--mcp"_s};
    QTest::newRow("after --help") << QStringList{u"--help"_s, u"--mcp"_s};
    QTest::newRow("among others") << QStringList{u"--headless"_s, u"--mcp"_s, u"x"_s};
}

void TestMCPServer::anyArgumentSelectsTheServer()
{
    QFETCH(QStringList, arguments);
    // The input has no trailing line feed, so the request is handled at end of input.
    QCOMPARE(serve(arguments, R"({"id":1,"method":"ping"})"), R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"_ba);
}

void TestMCPServer::toolsReadTheLiveConfiguration()
{
    // A process named ssh holding the forward's port is what "up" means.
    const QString ssh = m_home->path() + u"/ssh"_s;
    // Copied under the name ssh so that the probe sees a process whose command is ssh.
    QVERIFY(QFile::copy(QStringLiteral(MCP_HELPER), ssh));
    QProcess tunnel;
    tunnel.start(ssh, {u"listen"_s});
    QVERIFY(tunnel.waitForReadyRead(10000) && tunnel.canReadLine());
    // The helper prints the port it listens on as its first line.
    const qint64 port = tunnel.readLine().trimmed().toLongLong();

    SSHHost host;
    host.name = u"Live"_s;
    host.hostname = u"bastion"_s;
    ForwardingRule rule;
    // Only port and target are set; the type left at its default is expected to render as a Local
    // rule.
    rule.bindPort = port;
    rule.targetAddress = u"db.internal"_s;
    rule.targetPort = 5432;
    host.forwardingRules = {rule};
    // Written where the server reads hosts, after the home was created, so the tool sees this live
    // file.
    m_home->write(u".local/share/Ferrobay/hosts.json"_s, HostJson::encodeList({host}));

    const QByteArray output = serve(
        {u"--mcp"_s},
        R"({"id":1,"method":"tools/call","params":{"name":"list_tunnels","arguments":{"upOnly":true}}})" "\n"
        R"({"id":2,"method":"tools/call","params":{"name":"find_route","arguments":{"target":"db.internal:5432"}}})" "\n");
    const QList<QByteArray> responses = output.trimmed().split('\n');
    QCOMPARE(responses.size(), 2);
    const auto text = [](const QByteArray &response) {
        return json(response)["result"_L1]["content"_L1][0]["text"_L1].toString();
    };
    const QString up = u"up (ssh pid %1)"_s.arg(tunnel.processId());
    // mid(2) skips the summary and the line after it, leaving the empty separator and the host
    // block.
    QCOMPARE(text(responses[0]).split(u'\n').mid(2),
             (QStringList{QString(), u"Live — UP — ssh bastion:22"_s,
                          u"  Local  127.0.0.1:%1 → db.internal:5432  %2"_s.arg(port).arg(up)}));
    // find_route names the local address, the tunnel and its up state with the helper's pid.
    QVERIFY2(text(responses[1]).contains(u"  127.0.0.1:%1 → db.internal:5432 — tunnel \"Live\", %2"_s.arg(port).arg(up)),
             qPrintable(text(responses[1])));

    // Closing its standard input lets the helper exit, so no listener outlives the test.
    tunnel.closeWriteChannel();
    QVERIFY(tunnel.waitForFinished(10000));
}

void TestMCPServer::toolAnswerBytesAreQtsJson_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("name");
    // Ids of every JSON type and names that need escaping, control characters, non-ASCII and
    // U+2028, and lone surrogates.
    QTest::newRow("number id, plain name") << "7"_ba << u"Office"_s;
    QTest::newRow("string id, quotes and backslashes") << "\"a\\\"b\""_ba << u"say \"hi\" \\ there /"_s;
    QTest::newRow("fraction id, control characters") << "2.5"_ba << u"a\u0001\u001f\u007f\b\f\t\r end"_s;
    // The id is an integer beyond the range a double holds exactly, so the reply must keep
    // whatever value Qt parsed.
    QTest::newRow("large id, non-ASCII") << "9007199254740993"_ba << u"Zürich 東京 \u2028 😀"_s;
    QTest::newRow("object id, lone surrogates") << R"({"k":[1,null]})"_ba
                                                << u"x"_s + QChar(0xD800) + u"y"_s + QChar(0xDC00);
}

// Tool answers are written directly; the bytes are those of Qt's JSON for the same answer.
void TestMCPServer::toolAnswerBytesAreQtsJson()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, name);
    SSHHost host;
    host.name = name;
    // The name is also used as the tags, so the rendered answer carries it in more than one place.
    host.tags = name;
    m_home->write(u".local/share/Ferrobay/hosts.json"_s, HostJson::encodeList({host}));
    const QJsonObject request = json(R"({"jsonrpc":"2.0","id":)" + id
                                     + R"(,"method":"tools/call","params":{"name":"list_tunnels"}})");
    // A non-empty request shows that the id text parsed as JSON.
    QVERIFY(!request.isEmpty());
    const auto answer = MCPServer::handle(request);
    QVERIFY(answer);
    const QString text = json(*answer)["result"_L1]["content"_L1][0]["text"_L1].toString();
    QVERIFY(text.contains(name));
    // The reference is rebuilt through Qt's JSON from the decoded text, so escaping and number
    // formatting come from QJsonDocument.
    const QJsonObject result{{"content"_L1, QJsonArray{QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, text}}}}};
    // The id is taken from the parsed request, so the reference holds the same value that handle()
    // saw.
    const QJsonObject reference{{"jsonrpc"_L1, u"2.0"_s}, {"id"_L1, request["id"_L1]}, {"result"_L1, result}};
    // Byte-for-byte equality, including the single trailing line feed.
    QCOMPARE(*answer, QJsonDocument(reference).toJson(QJsonDocument::Compact) + '\n');
}

void TestMCPServer::versionComesFromTheBundle()
{
    // Places the binary inside a macOS-style bundle layout in the temporary home.
    const QString executable = m_home->path() + u"/Ferrobay.app/Contents/MacOS/ferrobay"_s;
    QDir().mkpath(QFileInfo(executable).path());
    QVERIFY(QFile::copy(QStringLiteral(FERROBAY_BINARY), executable));
    // The bundle's short version string is what the server is expected to report.
    m_home->write(u"Ferrobay.app/Contents/Info.plist"_s,
                  R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleExecutable</key><string>ferrobay</string>
<key>CFBundleShortVersionString</key><string>9.8.7</string>
</dict></plist>)");

    QProcess process;
    process.start(executable, {u"--mcp"_s});
    QVERIFY(process.waitForStarted(10000));
    process.write(R"({"id":1,"method":"initialize"})" "\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    // The bundle's version replaces the build's version in the ready line and in
    // serverInfo.version.
    QCOMPARE(process.readAllStandardError(), "[ferrobay-mcp] ready (Ferrobay 9.8.7)\n"_ba);
    QCOMPARE(json(process.readAllStandardOutput())["result"_L1]["serverInfo"_L1]["version"_L1].toString(),
             u"9.8.7"_s);
}

QTEST_GUILESS_MAIN(TestMCPServer)
#include "tst_mcpserver.moc"
