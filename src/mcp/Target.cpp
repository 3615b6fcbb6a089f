#include "mcp/Target.h"

#include <QUrl>

using namespace Qt::StringLiterals;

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
    // Written the way ssh forwards and browsers name it, so it compares with stored rules.
    if (target.host.contains(u':'))
        target.host = u'[' + target.host + u']';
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
