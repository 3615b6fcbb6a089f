/*
 * Renders a recorded forward failure as text: forward() picks a wording from the side, the address
 * and whether a port is known, and text() adds the reason.
 */
#include "manager/ForwardFailure.h"

using namespace Qt::StringLiterals;

QString ForwardFailure::forward() const
{
    if (side == Remote) {
        if (port == 0 && !address.isEmpty())
            return u"remote "_s + address;
        return u"remote port "_s + QString::number(port);
    }
    // Port 0 means ssh's line named no forward, so only the kind of forwarding is given.
    if (port == 0)
        return u"local forwarding"_s;
    if (address.isEmpty())
        return u"port "_s + QString::number(port);
    // An IPv6 address keeps its brackets, so the port stays readable.
    const QString host = address.contains(u':') ? u'[' + address + u']' : address;
    return host + u':' + QString::number(port);
}

QString ForwardFailure::text() const
{
    return u"forward "_s + forward() + u" failed: "_s + reason;
}
