/*
 * Runs the stdio tool server. run reads standard input in chunks, splits it into lines and hands
 * each line to serveLine, which parses the JSON and passes the object to handle. handle dispatches
 * on the method name to the initialize answer, the tool list, a tool call or ping; an answer is
 * produced only when the message has an id. Tool calls go through perform, which reuses a static
 * cache of the configuration, probes the listening ports each time, then calls into MCPTools. Each
 * response is written as one compact JSON line, and a failed write to standard output ends the
 * loop.
 */
#include "mcp/MCPServer.h"

#include "mcp/MCPTools.h"
#include "mcp/PortProbe.h"
#include "mcp/Snapshot.h"
#include "mcp/SnapshotCache.h"
#include "mcp/ToolError.h"
#include "model/HostJson.h"
#include "platform/FileDescriptor.h"
#include "platform/InfoPlist.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <csignal>
#include <exception>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Requests are a few hundred bytes; a line past this is not a message worth buffering.
constexpr qsizetype maxLineLength = 1024 * 1024;

const QString fallbackProtocolVersion = u"2024-11-05"_s;
// Ordered newest first. A client asking for any version not in this list is answered with the last
// entry, fallbackProtocolVersion.
const QStringList protocolVersions{u"2025-11-25"_s, u"2025-06-18"_s, u"2025-03-26"_s, fallbackProtocolVersion};

const QString instructions = u"Ferrobay keeps SSH tunnels open on this computer. Before connecting to an internal host, use find_route (one host) or list_tunnels (everything) to find the local port that reaches it. A Local forward is plain TCP: connect to its local address instead of the remote host:port. A SOCKS5 proxy (Dynamic rule) takes any host its SSH server can reach: use socks5h://127.0.0.1:PORT so DNS resolves on the remote side (internal names usually don't resolve locally), e.g. curl --proxy socks5h://127.0.0.1:PORT URL. These tools are read-only: if a tunnel is DOWN, ask the user to connect it in Ferrobay."_s;

// The version the updater compares against: the bundle's own when running from one.
const QString &version()
{
    // Computed once per process. Inside a bundle, the Info.plist short version string is used, and
    // a bundle without that string reports "0" rather than the build's own version.
    static const QString text = [] {
        if (const auto bundle = InfoPlist::bundleContaining(MCPServer::executablePath())) {
            return InfoPlist::string(*bundle + u"/Contents/Info.plist"_s, u"CFBundleShortVersionString"_s)
                .value_or(u"0"_s);
        }
        return QStringLiteral(FERROBAY_VERSION);
    }();
    return text;
}

QJsonObject object(const QJsonValue &value)
{
    // A missing or non-object value becomes an empty object, so params or arguments of the wrong
    // type read as having no fields.
    return value.isObject() ? value.toObject() : QJsonObject();
}

std::optional<QByteArray> respond(const QJsonValue &id, const QJsonObject &result)
{
    // Notifications get no response: the optional stays empty and nothing is written.
    if (!MCPServer::isRequest(id))
        return std::nullopt;
    const QJsonObject response{{"jsonrpc"_L1, u"2.0"_s}, {"id"_L1, id}, {"result"_L1, result}};
    // Compact JSON plus one line feed keeps each message on a single line for the line-based
    // transport.
    return QJsonDocument(response).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QByteArray> respond(const QJsonValue &id, int code, const QString &message)
{
    if (!MCPServer::isRequest(id))
        return std::nullopt;
    // Within this file, only handle calls this overload, with -32601 for an unknown method.
    const QJsonObject error{{"code"_L1, code}, {"message"_L1, message}};
    const QJsonObject response{{"jsonrpc"_L1, u"2.0"_s}, {"id"_L1, id}, {"error"_L1, error}};
    return QJsonDocument(response).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject textContent(const QString &text)
{
    return QJsonObject{{"content"_L1, QJsonArray{QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, text}}}}};
}

// A tool's text answer written directly: the bytes respond(id, textContent(text)) writes,
// without copying a text of a megabyte through QJsonObject and QJsonDocument.
QByteArray textResponse(const QJsonValue &id, const QString &text)
{
    // Serialises the id inside a one-element array, because QJsonDocument holds only an array or
    // an object, then strips the brackets. For example, id 7 gives [7] and then 7; a string id
    // keeps its quotes.
    QByteArray idJson = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
    idJson = idJson.sliced(1, idJson.size() - 2);
    QByteArray out;
    // Leaves room for the text plus an eighth for escapes, the id and the fixed keys; the array
    // grows further if needed.
    out.reserve(text.size() + text.size() / 8 + idJson.size() + 80);
    out += "{\"id\":";
    out += idJson;
    // The keys are laid out alphabetically (id, jsonrpc, result; then text, type), matching the
    // order QJsonDocument writes for QJsonObject.
    out += ",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":";
    HostJson::appendString(out, text);
    out += ",\"type\":\"text\"}]}}\n";
    return out;
}

std::optional<QByteArray> callTool(const QJsonValue &id, const QJsonObject &params)
{
    // A tool call sent as a notification gets no answer, so it is not worth a port probe.
    if (!MCPServer::isRequest(id))
        return std::nullopt;
    const QString name = params.value("name"_L1).toString();
    const QJsonObject arguments = object(params.value("arguments"_L1));
    // A failed tool becomes a normal result with isError set rather than a JSON-RPC error. A
    // ToolError gives its description, and any other std::exception gives its what().
    try {
        return textResponse(id, MCPServer::perform(name, arguments));
    } catch (const ToolError &error) {
        QJsonObject result = textContent(error.description());
        result.insert("isError"_L1, true);
        return respond(id, result);
    } catch (const std::exception &error) {
        QJsonObject result = textContent(QString::fromLocal8Bit(error.what()));
        result.insert("isError"_L1, true);
        return respond(id, result);
    }
}

QJsonObject initializeResult(const QJsonObject &params)
{
    const QString requested = params.value("protocolVersion"_L1).toString();
    // Echoes the client's version when it is supported. Otherwise, including when no version is
    // sent, it answers with the fallback.
    const QString protocol =
        protocolVersions.contains(requested) ? requested : fallbackProtocolVersion;
    return QJsonObject{
        {"protocolVersion"_L1, protocol},
        {"capabilities"_L1, QJsonObject{{"tools"_L1, QJsonObject{{"listChanged"_L1, false}}}}},
        {"serverInfo"_L1, QJsonObject{{"name"_L1, u"ferrobay"_s}, {"version"_L1, version()}}},
        {"instructions"_L1, instructions},
    };
}

// One line of input, already without its line feed. False when standard output is gone.
bool serveLine(const QByteArray &raw)
{
    // Decoding first replaces invalid UTF-8, which the JSON parser would otherwise refuse.
    const QString line = QString::fromUtf8(raw).trimmed();
    // Blank lines, including lines made only of whitespace, are skipped without a log entry.
    if (line.isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    // A line that parses but is not an object, such as an array, is ignored like garbage; no
    // JSON-RPC error is sent back.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        MCPServer::log(u"ignoring unparsable line"_s);
        return true;
    }
    const auto response = MCPServer::handle(document.object());
    // A notification counts as success without writing. Otherwise the result is whether the whole
    // response reached standard output.
    return !response || FileDescriptor::writeAll(STDOUT_FILENO, *response);
}

} // namespace

namespace MCPServer {

QJsonArray toolDefinitions()
{
    // Built once; the order here is the order toolNames reports.
    static const QJsonArray definitions{
        QJsonObject{
            {"name"_L1, u"list_tunnels"_s},
            {"description"_L1, u"List Ferrobay's SSH tunnels and the local ports they open, each marked up or DOWN from what is listening right now: Local forwards (local port → remote host:port), SOCKS5 proxies with the host patterns Ferrobay's PAC sends through them, and Remote (reverse) forwards."_s},
            {"inputSchema"_L1, QJsonObject{
                {"type"_L1, u"object"_s},
                {"properties"_L1, QJsonObject{
                    {"query"_L1, QJsonObject{
                        {"type"_L1, u"string"_s},
                        {"description"_L1, u"Case-insensitive substring matched against tunnel name, tags, SSH host, local ports, remote targets and PAC patterns. To test one hostname against the PAC globs, use find_route instead."_s}}},
                    {"upOnly"_L1, QJsonObject{
                        {"type"_L1, u"boolean"_s},
                        {"description"_L1, u"Only tunnels with at least one local port up. Defaults to false."_s}}}}}}}},
        QJsonObject{
            {"name"_L1, u"find_route"_s},
            {"description"_L1, u"Find how to reach one remote resource from this computer: the Local forwards that target it, and the SOCKS5 proxy (or DIRECT) Ferrobay's PAC picks for it — the same rule order a browser using the PAC would apply — with whether each local port is up."_s},
            {"inputSchema"_L1, QJsonObject{
                {"type"_L1, u"object"_s},
                {"properties"_L1, QJsonObject{
                    {"target"_L1, QJsonObject{
                        {"type"_L1, u"string"_s},
                        {"description"_L1, u"Hostname, IP, host:port or URL, e.g. db.internal:5432 or https://grafana.corp.example.com/d/abc."_s}}}}},
                {"required"_L1, QJsonArray{u"target"_s}}}}},
    };
    return definitions;
}

QStringList toolNames()
{
    QStringList names;
    for (const QJsonValue &tool : toolDefinitions())
        names.append(tool.toObject().value("name"_L1).toString());
    return names;
}

QStringList supportedProtocolVersions()
{
    return protocolVersions;
}

QString executablePath()
{
    // Prefers Qt's path when an application object exists. Otherwise it reads the /proc/self/exe
    // link, and falls back to the bare name "Ferrobay" where that link cannot be read.
    if (QCoreApplication::instance()) {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty())
            return path;
    }
    const QString self = QFile::symLinkTarget(u"/proc/self/exe"_s);
    return self.isEmpty() ? u"Ferrobay"_s : self;
}

bool isRequest(const QJsonValue &id)
{
    // JSON null counts as no id, just like an absent one, so a message with "id": null gets no
    // answer.
    return !id.isUndefined() && !id.isNull();
}

void log(const QString &text)
{
    FileDescriptor::writeAll(STDERR_FILENO, "[ferrobay-mcp] " + text.toUtf8() + '\n');
}

QString perform(const QString &tool, const QJsonObject &arguments)
{
    // The configuration is read again only when its files change; the ports every call.
    static SnapshotCache cache;
    // The tool name is checked before any work, so an unknown tool costs no configuration read and
    // no port probe.
    const bool listing = tool == "list_tunnels"_L1;
    if (!listing && tool != "find_route"_L1)
        throw ToolError{u"Unknown tool: "_s + tool};
    Snapshot snapshot = cache.configuration();
    // Listeners are set on this local Snapshot on every call, so each answer reflects the ports as
    // they are at that moment.
    snapshot.listeners = PortProbe::tcpListeners();
    return listing ? MCPTools::listTunnels(snapshot, cache.hostLines(), arguments)
                   : MCPTools::findRoute(snapshot, cache.routes(), arguments);
}

std::optional<QByteArray> handle(const QJsonObject &message)
{
    const QJsonValue id = message.value("id"_L1);
    const QString method = message.value("method"_L1).toString();
    const QJsonObject params = object(message.value("params"_L1));

    if (method == "initialize"_L1)
        return respond(id, initializeResult(params));
    if (method == "tools/list"_L1)
        return respond(id, QJsonObject{{"tools"_L1, toolDefinitions()}});
    if (method == "tools/call"_L1)
        return callTool(id, params);
    if (method == "ping"_L1)
        return respond(id, QJsonObject());
    // Any other method lands here, including notifications such as notifications/initialized.
    // Because respond returns nothing without an id, only requests get the -32601 error.
    return respond(id, -32601, u"Method not found: "_s + method);
}

int run()
{
    // A client that goes away closes our standard output; that ends the session, not the
    // process by signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Logged to standard error, since standard output carries only protocol responses.
    log(u"ready (Ferrobay "_s + version() + u')');

    QByteArray pending;
    bool skipping = false; // inside a line that went past the length limit
    char buffer[65536];
    for (;;) {
        // Reads up to 64 KiB at a time. EINTR is retried, and end of input or any other error ends
        // the loop.
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, got);

        qsizetype start = 0;
        // Serves every complete line in the buffer; afterwards, start points just past the last
        // line feed.
        for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
            // The first line feed after an over-long line ends that line. The text before it
            // belongs to the dropped line and is discarded.
            if (skipping) {
                skipping = false;
                continue;
            }
            // A failed write stops serving at once, and no further input is read.
            if (!serveLine(pending.sliced(start, end - start)))
                return 0;
        }
        // Keeps only the unfinished tail; for example, "a\nbc" serves "a" and leaves "bc".
        pending.remove(0, start);
        // Measured after the complete lines are served. Once the unfinished line passes 1 MiB it
        // is dropped and logged once, and skipping stays set so the rest of that line, up to its
        // line feed, is discarded too.
        if (pending.size() > maxLineLength) {
            if (!skipping)
                log(u"ignoring a line longer than %1 bytes"_s.arg(maxLineLength));
            skipping = true;
            pending.clear();
        }
    }
    // A last line without a line feed is still served at end of input, unless it is the tail of an
    // over-long line. Its write result no longer matters here.
    if (!skipping)
        serveLine(pending);
    return 0;
}

} // namespace MCPServer
