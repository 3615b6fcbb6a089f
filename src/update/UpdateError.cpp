#include "update/UpdateError.h"

using namespace Qt::StringLiterals;

QString UpdateError::description() const
{
    switch (kind) {
    case Kind::BadFeed:
        return u"Update check failed: "_s + first;
    case Kind::BadDownload:
        return u"Download failed: "_s + first;
    case Kind::Signature:
        return u"Download rejected: not signed by the expected developer.\n"_s + first;
    case Kind::VersionMismatch:
        return u"Download rejected: bundle is v"_s + first + u", manifest promised v"_s + second + u"."_s;
    case Kind::NotWritable:
        return u"Can't replace "_s + first + u" \u2014 no write permission."_s;
    case Kind::ChecksumMismatch:
        return u"Download rejected: checksum doesn't match the manifest."_s;
    case Kind::ManagedElsewhere:
        return u"Updates of this installation of Ferrobay are managed elsewhere."_s;
    case Kind::System:
        return first;
    }
    return first;
}
