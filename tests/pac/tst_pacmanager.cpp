/*
 * Tests how TunnelManager handles the PAC: it generates the PAC from the hosts' Dynamic forwarding
 * rules and the proxy exceptions, serves it through its PacServer, keeps it in a cache file for
 * the next start, and merges imported PAC patterns into rules. Each test builds a Fixture, which
 * writes hosts.json and settings into a temporary TestHome before constructing the manager, so the
 * manager reads them while it is constructed. Tests compare what is served with
 * PacGenerator::generate on the manager's current hosts and exceptions, and several also fetch
 * over TCP to check the bytes on the wire. EagerClient polls a port from its own thread to catch
 * the very first answer given while the manager starts.
 */
#include "manager/TunnelManager.h"
#include "model/HostJson.h"
#include "pac/PacCache.h"
#include "pac/PacGenerator.h"
#include "pac/PacImporter.h"
#include "pac/PacServer.h"
#include "pac/ProxyExceptions.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"
#include "support/TestHome.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <functional>
#include <optional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a rule with only the fields these tests use; patterns are the newline-separated text kept
// in pacPatterns.
ForwardingRule rule(ForwardingType type, qint64 port, const QString &patterns = {}, bool enabled = true)
{
    ForwardingRule r;
    r.type = type;
    r.bindPort = port;
    r.pacPatterns = patterns;
    r.enabled = enabled;
    return r;
}

SSHHost host(const QString &name, const QList<ForwardingRule> &rules)
{
    SSHHost h;
    h.name = name;
    h.hostname = u"127.0.0.1"_s;
    h.connectOnStartup = false; // no ssh runs in these tests
    h.forwardingRules = rules;
    return h;
}

QString dataFile(const char *name)
{
    return QStringLiteral(FERROBAY_TEST_DATA "/pac/data/") + QLatin1StringView(name);
}

// A manager on a temporary home, its settings file and a free PAC port.
struct Fixture
{
    // Files are written first, then beforeStart runs, then the manager is made, so a hook can
    // plant a cache file or start a client before the manager exists.
    explicit Fixture(const QList<SSHHost> &hosts = {}, const QString &exceptions = {}, bool startServer = true,
                     quint16 pacPort = 0, const std::function<void(const TestHome &)> &beforeStart = {})
        : settings(home.settingsFile(), QSettings::IniFormat)
    {
        // With no hosts, no hosts.json is written and the manager starts from an empty list.
        if (!hosts.isEmpty())
            home.write(u".local/share/Ferrobay/hosts.json"_s, HostJson::encodeList(hosts));
        if (!exceptions.isEmpty())
            settings.setValue(u"proxyExceptions"_s, exceptions);
        if (beforeStart)
            beforeStart(home);
        start(startServer, pacPort);
    }

    // The old manager is destroyed before the new one is built. The kept PAC it writes on the way
    // out is then on disk, and its PAC port is free, before the next manager reads the cache and
    // binds.
    void start(bool startServer = true, quint16 pacPort = 0)
    {
        manager.reset();
        TunnelManagerOptions options;
        options.hostsFile = home.dataDir() + u"/hosts.json"_s;
        options.logDir = home.logDir();
        options.askpassDir = home.runtimeDir();
        options.settings = &settings;
        options.pacPort = pacPort;
        options.startPacServer = startServer;
        manager = std::make_unique<TunnelManager>(options);
    }

    // What the server would answer now, read from memory rather than over the network, so it also
    // works when the server is not listening.
    QString served() const { return manager->pacServer()->content(); }
    // Generated from the manager's current hosts and exceptions; it must equal served() whenever
    // the server is not in custom mode.
    QString expected() const
    {
        return PacGenerator::generate(manager->hosts(), ProxyExceptions::parseExceptions(manager->proxyExceptions()));
    }
    // nullopt when the hosts file cannot be opened, which lets a test tell a missing save from a
    // saved list.
    std::optional<QList<SSHHost>> savedHosts() const
    {
        QFile file(manager->hostsFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return HostJson::decodeList(file.readAll());
    }

    TestHome home;
    QSettings settings;
    std::unique_ptr<TunnelManager> manager;
};

// Reads until the server closes or stays silent for 5 seconds; the last readAll collects bytes
// that arrived together with the close. An empty result means no connection within 5 seconds.
QByteArray fetch(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET /proxy.pac HTTP/1.1\r\n\r\n");
    QByteArray bytes;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        bytes += socket.readAll();
    return bytes + socket.readAll();
}

} // namespace

class TestPacManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructionServesGeneratedPac();
    void firstAnswerIsTheGeneratedPac();
    void keptPacAnswersFirstOnlyForTheSameInputs_data();
    void keptPacAnswersFirstOnlyForTheSameInputs();
    void startKeepsThePacForTheNextStart();
    void everySaveKeepsThePacForTheNextStart();
    void serverCanStayClosed();
    void hostAndExceptionChangesRegenerate();
    void customModeHolds();
    void addProxyException_data();
    void addProxyException();
    void importMergesIntoMatchingDynamicRules();
    void importOfNothingChangesNothing_data();
    void importOfNothingChangesNothing();
};

void TestPacManager::constructionServesGeneratedPac()
{
    // The CR LF and the blank line in the exceptions text are dropped, which leaves two
    // exceptions.
    Fixture f({host(u"Office"_s, {rule(ForwardingType::Dynamic, 1080, u"*.corp"_s)})}, u"*.local\r\n\r\nprinter"_s);
    QVERIFY(f.manager->pacServer()->isListening());
    QCOMPARE(f.served(), PacGenerator::generate(f.manager->hosts(), {u"*.local"_s, u"printer"_s}));
    // The generated rule names its host in a trailing comment.
    QVERIFY(f.served().contains(u"\"*.corp\")) return \"SOCKS5 127.0.0.1:1080\"; // Office"_s));
    // The bytes on the wire must be exactly PacServer::response of the served text.
    QCOMPARE(fetch(f.manager->pacServer()->port()), PacServer::response(f.served()));
}

// The same list (ids included) on every call.
const QList<SSHHost> &thousandHosts()
{
    static const QList<SSHHost> hosts = [] {
        QList<SSHHost> list;
        for (int i = 0; i < 1000; ++i) {
            QList<ForwardingRule> rules;
            for (int r = 0; r < 10; ++r)
                rules.append(rule(ForwardingType::Dynamic, 20000 + i * 10 + r, u"*.h%1-%2.corp\n10.%1.%2.*"_s.arg(i).arg(r)));
            list.append(host(u"Host %1"_s.arg(i), rules));
        }
        return list;
    }();
    return hosts;
}

// The probe closes when it goes out of scope, which releases the port for the manager to bind; 0
// means listen failed.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

// A client that asks over and over, from before the manager starts, and keeps its first answer.
class EagerClient
{
public:
    // The thread starts in the constructor. m_first is declared before m_thread, so it is
    // constructed before the thread can write to it.
    explicit EagerClient(quint16 port)
        : m_thread([this, port] {
              sockaddr_in address{};
              address.sin_family = AF_INET;
              address.sin_port = htons(port);
              address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
              // Refused connections are retried in a tight loop for up to 20 seconds, which covers
              // the time before the manager binds the port.
              const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (std::chrono::steady_clock::now() < giveUp) {
                  // Each attempt uses a fresh socket, because a failed connect leaves the old one
                  // unfit for another try.
                  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                      const char request[] = "GET /proxy.pac HTTP/1.1\r\n\r\n";
                      // MSG_NOSIGNAL keeps a peer that closes early from raising SIGPIPE in the
                      // test process.
                      [[maybe_unused]] auto sent = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
                      char buffer[65536];
                      // Reads until the server closes (recv returns 0) or fails, then ends the
                      // thread after this one connection.
                      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                          m_first.append(buffer, n);
                      ::close(fd);
                      return;
                  }
                  ::close(fd);
              }
          })
    {
    }
    // Joining here keeps the thread from outliving m_first when a test fails before calling
    // firstAnswer.
    ~EagerClient()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // Blocks until the thread has its answer or gives up; an empty result means no connection
    // within 20 seconds.
    QByteArray firstAnswer()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_first;
    }

private:
    QByteArray m_first;
    std::thread m_thread;
};

// A client asking over and over while the manager starts gets the generated PAC in its very
// first answer, even with a host list that takes a while to generate.
void TestPacManager::firstAnswerIsTheGeneratedPac()
{
    const quint16 port = freePort();
    QVERIFY(port != 0);
    EagerClient client(port);
    // The manager is given the very port the client is already polling, and the large host list
    // makes generation take a while.
    Fixture f(thousandHosts(), {}, true, port);
    QVERIFY(f.manager->pacServer()->isListening());
    QCOMPARE(f.manager->pacServer()->port(), port);
    const QByteArray first = client.firstAnswer();
    QVERIFY(!first.isEmpty());
    QVERIFY(first == PacServer::response(f.expected()));
}

// The PAC kept from a start with the same hosts.json bytes and exceptions answers first, before
// the list is decoded; kept for anything else, it is never served. Either way the generated PAC
// takes over, so a kept one that a change in the generator made stale answers only briefly.
void TestPacManager::keptPacAnswersFirstOnlyForTheSameInputs_data()
{
    QTest::addColumn<QByteArray>("keptForHosts");
    QTest::addColumn<QString>("keptForExceptions");
    QTest::addColumn<bool>("servedFirst");

    // The cache key is the exact hosts.json bytes the Fixture writes, so the first row matches
    // them byte for byte.
    const QByteArray hostsJson = HostJson::encodeList(thousandHosts());
    QTest::newRow("same list and exceptions") << hostsJson << u"*.local"_s << true;
    // One extra space in the key is enough to keep the kept PAC from being served.
    QTest::newRow("another list") << hostsJson + ' ' << u"*.local"_s << false;
    QTest::newRow("other exceptions") << hostsJson << u"*.lan"_s << false;
}

void TestPacManager::keptPacAnswersFirstOnlyForTheSameInputs()
{
    QFETCH(QByteArray, keptForHosts);
    QFETCH(QString, keptForExceptions);
    QFETCH(bool, servedFirst);

    const QString kept = u"function FindProxyForURL(url, host) { return \"SOCKS5 127.0.0.1:9\"; } // kept"_s;
    const quint16 port = freePort();
    QVERIFY(port != 0);
    std::optional<EagerClient> client;
    // Runs after hosts.json and settings are written but before the manager exists: it plants the
    // cache file, then starts polling.
    Fixture f(thousandHosts(), u"*.local"_s, true, port, [&](const TestHome &) {
        QVERIFY(PacCache::write(Paths::pacCacheFile(), keptForHosts, keptForExceptions, kept));
        client.emplace(port);
    });
    QVERIFY(client);
    const QByteArray first = client->firstAnswer();
    // servedFirst decides whether the kept text or the generated PAC must be the first answer.
    QCOMPARE(first == PacServer::response(kept), servedFirst);
    if (!servedFirst)
        QVERIFY(first == PacServer::response(f.expected()));
    // Either way, the server ends up serving the generated PAC.
    QCOMPARE(f.served(), f.expected());
}

// A start that generated keeps its PAC for the next one; a start that found it leaves it be.
void TestPacManager::startKeepsThePacForTheNextStart()
{
    // The server stays closed; only the in-memory content and the cache file matter here.
    Fixture f({host(u"Office"_s, {rule(ForwardingType::Dynamic, 1080, u"*.corp"_s)})}, u"printer"_s, false);
    const QString generated = f.served();
    const QString file = Paths::pacCacheFile();
    QVERIFY(!generated.isEmpty());
    f.manager.reset(); // the kept PAC is written by the time the manager is gone
    // The exact bytes of hosts.json, read with a 1 MiB cap, are the key the cache is checked
    // against.
    const auto hostsJson = FileIO::readRegularFile(f.home.dataDir() + u"/hosts.json"_s, 1 << 20);
    QVERIFY(hostsJson);
    // Read with this start's inputs, the cache returns exactly what was generated.
    QCOMPARE(PacCache::read(file, *hostsJson, u"printer"_s), std::optional<QString>(generated));

    // Comparing the inode before and after a second start shows whether the file was replaced; it
    // must stay the same when the found PAC is reused.
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
    // With the same inputs, the second start serves the kept PAC.
    f.start(false);
    QCOMPARE(f.served(), generated);
    f.manager.reset();
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);

    // Other exceptions: generated anew and kept in its place.
    f.settings.setValue(u"proxyExceptions"_s, u"scanner"_s);
    f.start(false);
    f.manager.reset();
    // The entry is now keyed to scanner, so reading it with printer finds nothing.
    QCOMPARE(PacCache::read(file, *hostsJson, u"printer"_s), std::nullopt);
    QVERIFY(PacCache::read(file, *hostsJson, u"scanner"_s));
}

// A list saved while running is the one the next start reads: its PAC is kept with it, and
// kept anew when the exceptions change, so the next start answers at once. A PAC that is not
// the saved list's (hand-edited, or from edits not yet saved) is never kept.
void TestPacManager::everySaveKeepsThePacForTheNextStart()
{
    Fixture f({host(u"Office"_s, {rule(ForwardingType::Dynamic, 1080, u"*.corp"_s)})}, u"printer"_s, false);
    const QString file = Paths::pacCacheFile();
    const QString hostsFile = f.home.dataDir() + u"/hosts.json"_s;
    // Ends the current manager so its cache write is done, reads the cache for the saved
    // hosts.json and the given exceptions, then starts a fresh manager for the next step.
    const auto keptFor = [&](const QString &exceptions) {
        f.manager.reset(); // waits for the kept PAC to be written
        const auto hostsJson = FileIO::readRegularFile(hostsFile, 1 << 20);
        const auto kept = hostsJson ? PacCache::read(file, *hostsJson, exceptions) : std::nullopt;
        f.start(false);
        return kept;
    };

    // Saving and then changing the exceptions must leave a cache that matches the saved file
    // together with the new exceptions.
    f.manager->appendHost(host(u"Lab"_s, {rule(ForwardingType::Dynamic, 2080, u"*.lab"_s)}));
    f.manager->save();
    f.manager->setProxyExceptions(u"scanner"_s);
    QString served = f.served();
    QVERIFY(served.contains(u"*.lab"_s) && served.contains(u"scanner"_s));
    QCOMPARE(keptFor(u"scanner"_s), std::optional<QString>(served));

    // Exceptions changed over an edit not yet saved: the edit's PAC is not the file's.
    f.manager->appendHost(host(u"Shop"_s, {rule(ForwardingType::Dynamic, 3080, u"*.shop"_s)}));
    f.manager->setProxyExceptions(u"fax"_s);
    QCOMPARE(keptFor(u"fax"_s), std::nullopt);

    // Saved under a hand-edited PAC: nothing kept for the saved list, and the next start
    // generates for it and keeps that.
    f.manager->appendHost(host(u"Shop"_s, {rule(ForwardingType::Dynamic, 3080, u"*.shop"_s)}));
    // In custom mode the served text is not generated, so the save keeps nothing; the fresh
    // manager that keptFor starts then generates for the saved list, and the next keptFor finds
    // that PAC kept.
    PacServer *server = f.manager->pacServer();
    server->setCustom(true);
    server->setContent(u"// hand-edited"_s);
    f.manager->save();
    QCOMPARE(keptFor(u"fax"_s), std::nullopt);
    served = f.served();
    QVERIFY(served.contains(u"*.shop"_s));
    QCOMPARE(keptFor(u"fax"_s), std::optional<QString>(served));
}

void TestPacManager::serverCanStayClosed()
{
    // With the server closed, the manager still generates its content.
    Fixture f({host(u"Office"_s, {rule(ForwardingType::Dynamic, 1080, u"*.corp"_s)})}, {}, false);
    QVERIFY(!f.manager->pacServer()->isListening());
    QCOMPARE(f.served(), f.expected());
}

void TestPacManager::hostAndExceptionChangesRegenerate()
{
    // No hosts file and no exceptions give the PAC generated from empty inputs.
    Fixture f;
    QCOMPARE(f.served(), PacGenerator::generate({}, {}));

    f.manager->setHosts({host(u"Lab"_s, {rule(ForwardingType::Dynamic, 2080, u"10.0.*"_s)})});
    QCOMPARE(f.served(), f.expected());
    QVERIFY(f.served().contains(u"10.0.*"_s));

    // The trailing newline is dropped, and the exception appears as a DIRECT rule tagged as an
    // exception.
    f.manager->setProxyExceptions(u"10.0.0.1\n"_s);
    QCOMPARE(f.served(), f.expected());
    QVERIFY(f.served().contains(u"\"10.0.0.1\")) return \"DIRECT\"; // exception"_s));
    QCOMPARE(fetch(f.manager->pacServer()->port()), PacServer::response(f.served()));
}

void TestPacManager::customModeHolds()
{
    Fixture f({host(u"Office"_s, {rule(ForwardingType::Dynamic, 1080, u"*.corp"_s)})});
    PacServer *server = f.manager->pacServer();
    server->setCustom(true);
    server->setContent(u"// hand-edited"_s);

    // None of these changes may touch the hand-edited content, yet the import still updates the
    // hosts. It returns 1 because only Lab's Dynamic rule on 2080 remains, and array.pac has one
    // pattern for that port, 10.0.*.
    f.manager->setHosts({host(u"Lab"_s, {rule(ForwardingType::Dynamic, 2080, u"lab.only"_s)})});
    f.manager->setProxyExceptions(u"a.b"_s);
    f.manager->addProxyException(u"c.d"_s);
    QCOMPARE(f.manager->importPacPatterns(dataFile("array.pac")), 1);
    QCOMPARE(server->content(), u"// hand-edited"_s);
    QCOMPARE(fetch(server->port()), PacServer::response(u"// hand-edited"_s));

    // Back in automatic mode, the next change regenerates from everything current.
    server->setCustom(false);
    // Setting the same exceptions again is enough to regenerate, and the content then includes
    // 10.0.* from the import.
    f.manager->setProxyExceptions(f.manager->proxyExceptions());
    QCOMPARE(server->content(), f.expected());
    QVERIFY(server->content().contains(u"10.0.*"_s));
}

void TestPacManager::addProxyException_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("result");

    // Input is normalised before it is compared: scheme, path and case are stripped, so the URL
    // matches the stored name. Stored entries, however, are compared as they are.
    QTest::newRow("already there as a url") << u"foo.example"_s << u"https://Foo.Example/"_s << u"foo.example"_s;
    QTest::newRow("blank") << u"foo.example"_s << u"   "_s << u"foo.example"_s;
    QTest::newRow("nothing usable") << u"foo.example"_s << u"http://"_s << u"foo.example"_s;
    QTest::newRow("appended") << u"foo.example"_s << u"bar.example"_s << u"foo.example\nbar.example"_s;
    QTest::newRow("stored entries compared as stored")
        << u"Foo.Example"_s << u"foo.example"_s << u"Foo.Example\nfoo.example"_s;
    // Adding rewrites the whole list in parsed form: whitespace trimmed, blank lines removed, and
    // the port dropped from c:8080.
    QTest::newRow("list rewritten in parsed form")
        << u"\r\n  a  \n\n\tb\n"_s << u"c:8080"_s << u"a\nb\nc"_s;
    QTest::newRow("first entry") << QString() << u"*.Corp"_s << u"*.corp"_s;
}

void TestPacManager::addProxyException()
{
    QFETCH(QString, stored);
    QFETCH(QString, input);
    QFETCH(QString, result);
    Fixture f({}, stored);
    f.manager->addProxyException(input);
    QCOMPARE(f.manager->proxyExceptions(), result);
    QCOMPARE(f.served(), f.expected());
    // Settings are checked only when the list changed; sync writes them out so that a second
    // QSettings reads them from the file.
    if (result != stored) {
        f.settings.sync();
        QCOMPARE(QSettings(f.home.settingsFile(), QSettings::IniFormat).value(u"proxyExceptions"_s).toString(), result);
    }
}

void TestPacManager::importMergesIntoMatchingDynamicRules()
{
    // The rules cover a Dynamic rule with no patterns, a Local rule on the same port, a Dynamic
    // rule on a port the file lacks, and a disabled Dynamic rule on 2080 with untidy text; Backup
    // adds another rule on 1080.
    const QList<SSHHost> hosts = {
        host(u"Office"_s, {rule(ForwardingType::Dynamic, 1080),
                           rule(ForwardingType::Local, 1080, u"local.rule"_s),
                           rule(ForwardingType::Dynamic, 1081, u"  keep.me \n\n"_s),
                           rule(ForwardingType::Dynamic, 2080, u" *.corp.example \n\nx"_s, false)}),
        host(u"Backup"_s, {rule(ForwardingType::Dynamic, 1080, u"*.corp"_s)}),
    };
    Fixture f(hosts);
    QSignalSpy changes(f.manager.get(), &TunnelManager::hostsChanged);

    // array.pac: *.corp.example and db2 on 1080, 10.0.* on 2080, inline.corp on 1080.
    const int added = f.manager->importPacPatterns(dataFile("array.pac"));
    // Office's 1080 rule and Backup's each take three patterns (Backup's *.corp is not in the
    // file), and the 2080 rule takes 10.0.*. All of it arrives in a single hostsChanged.
    QCOMPARE(added, 3 + 3 + 1);
    QCOMPARE(changes.size(), 1);

    // A rule that receives patterns has its text rewritten trimmed, with blank lines removed and
    // new patterns appended in file order.
    const QList<SSHHost> &now = f.manager->hosts();
    QCOMPARE(now[0].forwardingRules[0].pacPatterns, u"*.corp.example\ndb2\ninline.corp"_s);
    // Local rules receive nothing, even on a matching port.
    QCOMPARE(now[0].forwardingRules[1].pacPatterns, u"local.rule"_s);
    // A rule that receives nothing keeps its text as it was.
    QCOMPARE(now[0].forwardingRules[2].pacPatterns, u"  keep.me \n\n"_s);
    // A disabled rule still receives patterns; one already there is not added again.
    QCOMPARE(now[0].forwardingRules[3].pacPatterns, u"*.corp.example\nx\n10.0.*"_s);
    QCOMPARE(now[1].forwardingRules[0].pacPatterns, u"*.corp\n*.corp.example\ndb2\ninline.corp"_s);

    // The import saved the hosts, and the PAC was regenerated.
    QCOMPARE(f.savedHosts(), std::optional(now));
    QCOMPARE(f.served(), f.expected());
    QVERIFY(f.served().contains(u"\"db2\")) return \"SOCKS5 127.0.0.1:1080\"; // Backup"_s));

    // The second import finds everything in place: nothing added, nothing saved.
    QFile::remove(f.manager->hostsFile());
    // With the hosts file removed beforehand, its absence afterwards proves that no save happened.
    QCOMPARE(f.manager->importPacPatterns(dataFile("array.pac")), 0);
    QVERIFY(!QFile::exists(f.manager->hostsFile()));
    QCOMPARE(changes.size(), 1);
    // The report still counts all four found entries when none were added.
    const auto entries = PacImporter::parseFile(dataFile("array.pac"));
    QCOMPARE(PacImporter::report(entries, 0).informativeText,
             u"Found 4 patterns for ports: 1080, 2080\n\nNone matched a Dynamic forwarding rule in Ferrobay."_s);
}

void TestPacManager::importOfNothingChangesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("missing file") << dataFile("no-such.pac");
    QTest::newRow("not utf-8") << dataFile("latin1.pac");
    // The ports in inline.pac, 1080 and 1081, find only a Remote rule and a Dynamic rule on 9999,
    // so nothing is added.
    QTest::newRow("no dynamic rule on the port") << dataFile("inline.pac");
}

void TestPacManager::importOfNothingChangesNothing()
{
    QFETCH(QString, file);
    const QList<SSHHost> hosts = {host(u"Office"_s, {rule(ForwardingType::Dynamic, 9999, u"a\n\nb"_s),
                                                     rule(ForwardingType::Remote, 1080)})};
    Fixture f(hosts);
    // With the file gone, its absence afterwards proves the import did not save.
    QFile::remove(f.manager->hostsFile());
    QCOMPARE(f.manager->importPacPatterns(file), 0);
    QCOMPARE(f.manager->hosts(), hosts);
    QVERIFY(!QFile::exists(f.manager->hostsFile()));
}

QTEST_GUILESS_MAIN(TestPacManager)
#include "tst_pacmanager.moc"
