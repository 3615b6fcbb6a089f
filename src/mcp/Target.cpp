#include "mcp/Target.h"

#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The host exactly as written in a "scheme://authority..." text, percent-decoded; an IPv6
// address with its brackets.
QString writtenHost(const QString &input)
{
    QStringView authority = QStringView(input).mid(input.indexOf(u"://"_s) + 3);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority = authority.first(i);
            break;
        }
    }
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close < 0 ? QString() : QUrl::fromPercentEncoding(authority.first(close + 1).toUtf8());
    }
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0)
        authority = authority.first(colon);
    return QUrl::fromPercentEncoding(authority.toUtf8());
}

bool isDottedQuad(const QString &host)
{
    return host.count(u'.') == 3
        && std::all_of(host.begin(), host.end(), [](QChar c) { return c == u'.' || c.isDigit(); });
}

} // namespace

std::optional<Target> Target::parse(const QString &text)
{
    QString input = text;
    if (input.startsWith(u"//"_s))
        input.remove(0, 2);
    // Without a scheme, "host:port" would read as scheme and path.
    if (!input.contains(u"://"_s))
        input.prepend(u"tcp://"_s);

    const QUrl url(input);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;

    Target target;
    target.host = url.host().toLower();
    // QUrl rewrites numeric hosts the way browsers do ("10.1" as 10.0.0.1, "010.0.0.7" as octal,
    // "1234" as 0.0.4.210) and compresses IPv6 addresses; the assistant asked about the host it
    // wrote, and forwards and PAC patterns are stored as written too.
    const bool ipv6 = target.host.contains(u':');
    if (ipv6 || isDottedQuad(target.host)) {
        const QString written = writtenHost(input).toLower();
        if (!written.isEmpty() && written.startsWith(u'[') == ipv6)
            target.host = written;
        // Written the way ssh forwards and browsers name it, so it compares with stored rules.
        else if (ipv6)
            target.host = u'[' + target.host + u']';
    }
    if (url.port() >= 0) {
        target.port = url.port();
    } else {
        const QString scheme = url.scheme().toLower();
        if (scheme == "http"_L1)
            target.port = 80;
        else if (scheme == "https"_L1)
            target.port = 443;
    }
    return target;
}
