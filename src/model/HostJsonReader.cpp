#include "model/HostJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <simdjson.h>

#include <cmath>
#include <string_view>
#include <system_error>
#include <thread>

// The host list decoded from simdjson's parse, with the same rules and verdicts as decoding
// Qt's parse of the same bytes (HostJson::decodeList(QJsonValue)). Qt's parser is more lenient
// than strict JSON (lone surrogates, raw control characters in strings, "1." and ".5",
// unknown escapes, a byte-order mark) and stricter in one place (a number that underflows to
// zero is an error), so a document simdjson refuses, or one holding a zero written as a
// fraction, is decided by Qt's parser instead; files this program writes never take that way.

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Qt's integer view of a JSON number: an integer that fits in 64 bits, or a double that is a
// whole number within that range.
std::optional<qint64> exactInteger(const element &value)
{
    switch (value.type()) {
    case element_type::INT64:
        return value.get_int64().value_unsafe();
    case element_type::DOUBLE: {
        const double d = value.get_double().value_unsafe();
        if (std::trunc(d) != d || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return std::nullopt;
        return qint64(d);
    }
    default: // UINT64: beyond qint64
        return std::nullopt;
    }
}

// A fractional or exponent number that came out as zero may have underflowed, which Qt's parser
// refuses; such documents are rare enough to hand to it.
bool holdsZeroDouble(const element &value)
{
    switch (value.type()) {
    case element_type::DOUBLE:
        return value.get_double().value_unsafe() == 0.0;
    case element_type::ARRAY: {
        const simdjson::dom::array items = value.get_array().value_unsafe();
        for (const element item : items) {
            if (holdsZeroDouble(item))
                return true;
        }
        return false;
    }
    case element_type::OBJECT: {
        const simdjson::dom::object fields = value.get_object().value_unsafe();
        for (const auto field : fields) {
            if (holdsZeroDouble(field.value))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// The last value of each known key of one object (a repeated key keeps its last value, as in
// Qt's parse); null counts as absent.
template<size_t N>
class Fields
{
public:
    Fields(const std::array<std::string_view, N> &names, simdjson::dom::object object, QString *error)
        : m_names(names), m_error(error)
    {
        for (const auto field : object) {
            for (size_t i = 0; i < N; ++i) {
                if (field.key == names[i]) {
                    m_values[i] = field.value;
                    m_present[i] = !field.value.is_null();
                    break;
                }
            }
        }
    }

    bool ok() const { return m_ok; }
    bool has(size_t i) const { return m_ok && m_present[i]; }
    const element &at(size_t i) const { return m_values[i]; }

    void read(size_t i, QString &field)
    {
        if (!has(i))
            return;
        if (!at(i).is_string())
            return fail(i, "a string");
        field = text(at(i).get_string().value_unsafe());
    }

    void read(size_t i, bool &field)
    {
        if (!has(i))
            return;
        if (!at(i).is_bool())
            return fail(i, "a boolean");
        field = at(i).get_bool().value_unsafe();
    }

    void read(size_t i, qint64 &field)
    {
        if (!has(i))
            return;
        const auto exact = at(i).is_number() ? exactInteger(at(i)) : std::nullopt;
        if (!exact)
            return fail(i, "an integer");
        field = *exact;
    }

    // Absent or null: a fresh id. Only the plain 36-character form is an id.
    void read(size_t i, QUuid &field)
    {
        if (!m_ok)
            return;
        if (!m_present[i]) {
            field = newUuid();
            return;
        }
        static constexpr std::string_view nil = "00000000-0000-0000-0000-000000000000";
        const std::string_view bytes = at(i).is_string() ? at(i).get_string().value_unsafe() : std::string_view();
        const QUuid id = bytes.size() == 36 ? QUuid::fromString(QLatin1StringView(bytes.data(), 36)) : QUuid();
        if (id.isNull() && bytes != nil)
            return fail(i, "a UUID");
        field = id;
    }

    template<typename Enum>
    void read(size_t i, Enum &field, std::optional<Enum> (*fromText)(const QString &))
    {
        if (!has(i))
            return;
        const auto parsed = at(i).is_string() ? fromText(text(at(i).get_string().value_unsafe())) : std::nullopt;
        if (!parsed)
            return fail(i, "a known value");
        field = *parsed;
    }

    void fail(size_t i, const char *expected)
    {
        if (m_ok && m_error) {
            *m_error = QStringLiteral("\"%1\" is not %2")
                           .arg(QLatin1StringView(m_names[i].data(), qsizetype(m_names[i].size())),
                                QLatin1StringView(expected));
        }
        m_ok = false;
    }

private:
    const std::array<std::string_view, N> &m_names;
    QString *m_error;
    std::array<element, N> m_values{};
    std::array<bool, N> m_present{};
    bool m_ok = true;
};

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

constexpr std::array<std::string_view, 8> ruleKeys{
    "id", "type", "bindAddress", "bindPort", "targetAddress", "targetPort", "enabled", "pacPatterns"};

std::optional<ForwardingRule> readRule(const element &value, QString *error)
{
    if (!value.is_object()) {
        setError(error, QStringLiteral("a forwarding rule is not an object"));
        return std::nullopt;
    }
    Fields fields(ruleKeys, value.get_object().value_unsafe(), error);
    // Copies of a blank record: no random id drawn for one whose id is read below.
    static const ForwardingRule blank = [] {
        ForwardingRule r;
        r.id = QUuid();
        return r;
    }();
    ForwardingRule rule = blank;
    fields.read(0, rule.id);
    fields.read(1, rule.type, &forwardingTypeFromText);
    fields.read(2, rule.bindAddress);
    fields.read(3, rule.bindPort);
    fields.read(4, rule.targetAddress);
    fields.read(5, rule.targetPort);
    fields.read(6, rule.enabled);
    fields.read(7, rule.pacPatterns);
    if (!fields.ok())
        return std::nullopt;
    rule.pacPatterns = HostJson::migratePacPatterns(rule.pacPatterns);
    return rule;
}

constexpr std::array<std::string_view, 19> hostKeys{
    "id", "name", "tags", "hostname", "port", "username", "forwardingRules", "noSessionRequest",
    "connectOnStartup", "useSSHConfigAlias", "proxyJump", "authMethod", "identityFile",
    "serverAliveInterval", "serverAliveCountMax", "compression", "connectTimeout",
    "strictHostKeyChecking", "customOptions"};

std::optional<SSHHost> readHost(const element &value, QString *error)
{
    if (!value.is_object()) {
        setError(error, QStringLiteral("a host is not an object"));
        return std::nullopt;
    }
    Fields fields(hostKeys, value.get_object().value_unsafe(), error);
    static const SSHHost blank = [] {
        SSHHost h;
        h.id = QUuid();
        return h;
    }();
    SSHHost host = blank;
    fields.read(0, host.id);
    fields.read(1, host.name);
    fields.read(2, host.tags);
    fields.read(3, host.hostname);
    fields.read(4, host.port);
    fields.read(5, host.username);
    if (fields.has(6)) {
        if (!fields.at(6).is_array()) {
            fields.fail(6, "an array");
        } else {
            const auto rules = fields.at(6).get_array().value_unsafe();
            host.forwardingRules.reserve(qsizetype(rules.size()));
            for (const element ruleValue : rules) {
                auto rule = readRule(ruleValue, error);
                if (!rule)
                    return std::nullopt;
                host.forwardingRules.append(std::move(*rule));
            }
        }
    }
    fields.read(7, host.noSessionRequest);
    fields.read(8, host.connectOnStartup);
    fields.read(9, host.useSSHConfigAlias);
    fields.read(10, host.proxyJump);
    fields.read(11, host.authMethod, &authMethodFromText);
    fields.read(12, host.identityFile);
    fields.read(13, host.serverAliveInterval);
    fields.read(14, host.serverAliveCountMax);
    fields.read(15, host.compression);
    fields.read(16, host.connectTimeout);
    fields.read(17, host.strictHostKeyChecking);
    fields.read(18, host.customOptions);
    if (!fields.ok())
        return std::nullopt;
    return host;
}

// What Qt's parser makes of a document simdjson could not take.
std::optional<QList<SSHHost>> decodeWithQtParser(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, parseError.errorString());
        return std::nullopt;
    }
    if (!document.isArray()) {
        setError(error, QStringLiteral("the host list is not a JSON array"));
        return std::nullopt;
    }
    return HostJson::decodeList(QJsonValue(document.array()), error);
}

// From this many hosts on, reading them on two threads saves more than starting one costs.
constexpr size_t hostsWorthASecondThread = 128;

std::optional<QList<SSHHost>> readHosts(simdjson::dom::array::iterator begin, simdjson::dom::array::iterator end,
                                        size_t count, QString *error)
{
    QList<SSHHost> hosts;
    hosts.reserve(qsizetype(count));
    for (auto it = begin; it != end; ++it) {
        auto host = readHost(*it, error);
        if (!host)
            return std::nullopt;
        hosts.append(std::move(*host));
    }
    return hosts;
}

} // namespace

namespace HostJson {

std::optional<QList<SSHHost>> decodeList(const QByteArray &json, QString *error)
{
    simdjson::dom::parser parser;
    element root;
    // Parsed in place when the array's spare capacity covers the bytes the parser reads past
    // the end (a file read whole usually has plenty); copied into a padded buffer otherwise.
    const bool padded = json.capacity() - json.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    if (parser.parse(json.constData(), size_t(json.size()), !padded).get(root) != simdjson::SUCCESS
        || holdsZeroDouble(root))
        return decodeWithQtParser(json, error);
    if (!root.is_array()) {
        setError(error, QStringLiteral("the host list is not a JSON array"));
        return std::nullopt;
    }
    const auto array = root.get_array().value_unsafe();
    const size_t count = array.size();
    if (count < hostsWorthASecondThread)
        return readHosts(array.begin(), array.end(), count, error);

    // The hosts are independent of each other: a long list is read in two halves at once, the
    // second on a thread of its own. The first failure in list order decides, as in one go.
    auto middle = array.begin();
    for (size_t i = 0; i < count / 2; ++i)
        ++middle;
    std::optional<QList<SSHHost>> second;
    QString secondError;
    std::thread reader;
    try {
        reader = std::thread([&] { second = readHosts(middle, array.end(), count - count / 2, &secondError); });
    } catch (const std::system_error &) {
        return readHosts(array.begin(), array.end(), count, error); // no thread to be had: in one go
    }
    auto hosts = readHosts(array.begin(), middle, count / 2, error);
    reader.join();
    if (!hosts)
        return std::nullopt;
    if (!second) {
        setError(error, secondError);
        return std::nullopt;
    }
    hosts->append(std::move(*second));
    return hosts;
}

} // namespace HostJson
