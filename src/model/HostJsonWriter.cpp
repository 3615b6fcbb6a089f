/*
 * Serialises hosts and their forwarding rules to compact JSON bytes, and provides appendString,
 * which also writes every text value in them. A Writer owns one growing QByteArray. host() and
 * rule() emit each member through field(), which writes the separator and quoted key and then
 * picks a value() overload by the member's type. Keys are written in alphabetical order by hand,
 * so a new member needs its key placed at its sorted position in host() or rule(). encodeList
 * reserves an estimated size, writes the array and hands the buffer over with take().
 */
#include "model/HostJson.h"

// The host list written straight into bytes, exactly as QJsonDocument writes the QJsonObject
// form in compact mode (keys in sorted order, the same escapes), without building any object.

namespace HostJson {

// Qt's escapes: the two-character ones for " \ and five controls, \u00xx for the other
// controls, UTF-8 for the rest, and a lone surrogate as \uxxxx.
void appendString(QByteArray &out, const QString &text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    // QString stores UTF-16 code units; reading them as char16_t lets them be compared with plain
    // numbers.
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t *run = p;
        // Finds the longest run of printable ASCII other than quote and backslash. Each such unit
        // is one output byte, so the run is copied below after a single resize rather than one
        // append per character.
        while (p != end && *p < 0x80 && *p >= 0x20 && *p != u'"' && *p != u'\\')
            ++p;
        if (p != run) {
            const qsizetype length = p - run;
            const qsizetype at = out.size();
            out.resize(at + length);
            char *dest = out.data() + at;
            for (qsizetype i = 0; i < length; ++i)
                dest[i] = char(run[i]);
            // The unit that ended the run is handled on the next pass.
            continue;
        }
        const char16_t u = *p++;
        // Below 0x80 here means a control, a quote or a backslash, since the run took every other
        // ASCII unit.
        if (u < 0x80) {
            out.append('\\');
            switch (u) {
            case u'"': out.append('"'); break;
            case u'\\': out.append('\\'); break;
            case 0x08: out.append('b'); break;
            case 0x0C: out.append('f'); break;
            case 0x0A: out.append('n'); break;
            case 0x0D: out.append('r'); break;
            case 0x09: out.append('t'); break;
            default: {
                const char escape[] = {'u', '0', '0', hex[u >> 4], hex[u & 0xF]};
                out.append(escape, 5);
            }
            }
        } else if (u < 0x800) {
            // Two-byte UTF-8, e.g. U+00E9 gives C3 A9.
            const char bytes[] = {char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))};
            out.append(bytes, 2);
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            // A high surrogate followed by a low one is one code point, written as four UTF-8
            // bytes: D83D DE00 is U+1F600, giving F0 9F 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            const char bytes[] = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
                                  char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
            out.append(bytes, 4);
        } else if (QChar::isSurrogate(u)) {
            const char escape[] = {'\\', 'u', hex[u >> 12], hex[(u >> 8) & 0xF], hex[(u >> 4) & 0xF], hex[u & 0xF]};
            out.append(escape, 6);
        } else {
            const char bytes[] = {char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
            out.append(bytes, 3);
        }
    }
    out.append('"');
}

} // namespace HostJson

namespace {

class Writer
{
public:
    explicit Writer(qsizetype expected) { m_out.reserve(expected); }
    QByteArray take() { return std::move(m_out); }

    void raw(char c) { m_out.append(c); }
    void raw(QByteArrayView text) { m_out.append(text); }

    // ,"key":
    void key(QByteArrayView name, bool first)
    {
        // The key is written unescaped, so names passed here must be plain ASCII with no quote or
        // backslash.
        if (!first)
            m_out.append(',');
        m_out.append('"');
        m_out.append(name);
        m_out.append("\":", 2);
    }

    void value(bool flag) { m_out.append(flag ? QByteArrayView("true") : QByteArrayView("false")); }
    void value(qint64 number)
    {
        char digits[24];
        char *end = digits + sizeof digits;
        char *p = end;
        // Negating in unsigned arithmetic keeps the smallest qint64 representable:
        // -9223372036854775808 gives 19 digits plus a sign, within the 24-character buffer. Digits
        // fill from the end, so -42 yields '2', '4', then '-', and the do-while writes 0 as "0".
        quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
        do {
            *--p = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (number < 0)
            *--p = '-';
        m_out.append(p, end - p);
    }

    void value(const QUuid &id)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        char text[38];
        char *p = text;
        *p++ = '"';
        // Uppercase hex without braces in 8-4-4-4-12 groups, matching uuidText and the
        // 36-character form the readers accept; 36 characters plus two quotes fill the 38-byte
        // buffer.
        auto put = [&p](quint64 v, int digits) {
            for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
                *p++ = hex[(v >> shift) & 0xF];
        };
        put(id.data1, 8);
        *p++ = '-';
        put(id.data2, 4);
        *p++ = '-';
        put(id.data3, 4);
        *p++ = '-';
        put(id.data4[0], 2);
        put(id.data4[1], 2);
        *p++ = '-';
        for (int i = 2; i < 8; ++i)
            put(id.data4[i], 2);
        *p++ = '"';
        m_out.append(text, p - text);
    }

    void value(const QString &text) { HostJson::appendString(m_out, text); }

    template<typename T>
    void field(QByteArrayView name, const T &v, bool first = false)
    {
        key(name, first);
        value(v);
    }

    void rule(const ForwardingRule &rule)
    {
        raw('{');
        field("bindAddress", rule.bindAddress, true);
        field("bindPort", rule.bindPort);
        field("enabled", rule.enabled);
        field("id", rule.id);
        field("pacPatterns", rule.pacPatterns);
        field("targetAddress", rule.targetAddress);
        field("targetPort", rule.targetPort);
        field("type", forwardingTypeText(rule.type));
        raw('}');
    }

    void host(const SSHHost &host)
    {
        raw('{');
        field("authMethod", authMethodText(host.authMethod), true);
        field("compression", host.compression);
        field("connectOnStartup", host.connectOnStartup);
        field("connectTimeout", host.connectTimeout);
        field("customOptions", host.customOptions);
        // The rule list has no value() overload, so its key and comma-separated rule objects are
        // written here, an empty list as [].
        key("forwardingRules", false);
        raw('[');
        for (qsizetype i = 0; i < host.forwardingRules.size(); ++i) {
            if (i)
                raw(',');
            rule(host.forwardingRules.at(i));
        }
        raw(']');
        field("hostname", host.hostname);
        field("id", host.id);
        field("identityFile", host.identityFile);
        field("name", host.name);
        field("noSessionRequest", host.noSessionRequest);
        field("port", host.port);
        field("proxyJump", host.proxyJump);
        field("serverAliveCountMax", host.serverAliveCountMax);
        field("serverAliveInterval", host.serverAliveInterval);
        field("strictHostKeyChecking", host.strictHostKeyChecking);
        field("tags", host.tags);
        field("useSSHConfigAlias", host.useSSHConfigAlias);
        field("username", host.username);
        raw('}');
    }

private:
    QByteArray m_out;
};

} // namespace

namespace HostJson {

QByteArray encodeList(const QList<SSHHost> &hosts)
{
    // About 500 bytes of keys and defaults per host and 200 per rule.
    qsizetype expected = 2;
    for (const SSHHost &host : hosts)
        expected += 512 + host.forwardingRules.size() * 256;
    Writer writer(expected);
    writer.raw('[');
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        if (i)
            writer.raw(',');
        writer.host(hosts.at(i));
    }
    writer.raw(']');
    return writer.take();
}

} // namespace HostJson
