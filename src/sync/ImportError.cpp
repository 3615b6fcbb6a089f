/*
 * Shows an unreadable file's own reason, else one generic failure line.
 */
#include "sync/ImportError.h"

using namespace Qt::StringLiterals;

QString ImportError::description() const
{
    if (kind == UnreadableFile && !detail.isEmpty())
        return detail;
    return u"Could not read the .coretunnel file."_s;
}
