/*
 * Builds the two registration texts that run the executable with --mcp, escaping the path for
 * where it lands: shellQuoted for a shell command line, jsonEscaped for the inside of a JSON
 * string value.
 */
#include "ui/windows/ClaudeCodeSnippets.h"

using namespace Qt::StringLiterals;

namespace ClaudeCodeSnippets {

QString shellQuoted(const QString &text)
{
    auto safe = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || u"@%+=:,./-_"_s.contains(c);
    };
    // An empty path fails this test and is quoted as '', so the shell still sees one argument.
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), safe))
        return text;
    QString quoted = text;
    // Inside single quotes only the quote itself is special, so each ' becomes '\'' (close,
    // escaped quote, reopen); for example, it's becomes 'it'\''s'.
    quoted.replace(u'\'', u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

QString jsonEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"': out += u"\\\""_s; break;
        case '\\': out += u"\\\\"_s; break;
        case '\b': out += u"\\b"_s; break;
        case '\f': out += u"\\f"_s; break;
        case '\n': out += u"\\n"_s; break;
        case '\r': out += u"\\r"_s; break;
        case '\t': out += u"\\t"_s; break;
        default:
            if (c.unicode() < 0x20)
                out += u"\\u%1"_s.arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out;
}

QString command(const QString &executable)
{
    return u"claude mcp add ferrobay -s user -- "_s + shellQuoted(executable) + u" --mcp"_s;
}

QString mcpJson(const QString &executable)
{
    return u"{\n"
           "  \"mcpServers\": {\n"
           "    \"ferrobay\": {\n"
           "      \"type\": \"stdio\",\n"
           "      \"command\": \""_s
        + jsonEscaped(executable)
        + u"\",\n"
          "      \"args\": [\"--mcp\"],\n"
          "      \"env\": {}\n"
          "    }\n"
          "  }\n"
          "}"_s;
}

} // namespace ClaudeCodeSnippets
