/*
 * Turns an UpdateError into the text the user sees, choosing the wording by kind and filling in
 * first and, for a version mismatch, second. sizeText renders byte limits for the size-limit
 * kinds.
 */
#include "update/UpdateError.h"

using namespace Qt::StringLiterals;

QString UpdateError::description() const
{
    // Every kind has its own case; the return after the switch only serves values outside the
    // enum.
    switch (kind) {
    case Kind::BadFeed:
        return u"Update check failed: "_s + first;
    case Kind::BadDownload:
        return u"Download failed: "_s + first;
    case Kind::Signature:
        return u"Download rejected: not signed by the expected developer.\n"_s + first;
    case Kind::VersionMismatch:
        // With first "2.1" and second "2.0" this reads "bundle is v2.1, manifest promised v2.0."
        return u"Download rejected: bundle is v"_s + first + u", manifest promised v"_s + second + u"."_s;
    case Kind::NotWritable:
        return u"Can't replace "_s + first + u" \u2014 no write permission."_s;
    case Kind::ChecksumMismatch:
        // No details are carried, so the text is fixed.
        return u"Download rejected: checksum doesn't match the manifest."_s;
    case Kind::ManagedElsewhere:
        return u"Updates of this installation of Ferrobay are managed elsewhere."_s;
    case Kind::System:
        return first;
    case Kind::FeedTooLarge:
        return u"Update check failed: the feed is larger than "_s + first + u"."_s;
    case Kind::DownloadTooLarge:
        return u"Download failed: the update is larger than "_s + first + u"."_s;
    case Kind::UnpackedTooLarge:
        return u"Download rejected: the archive unpacks to more than "_s + first + u"."_s;
    case Kind::TooManyEntries:
        return u"Download rejected: the archive holds more than "_s + first + u" entries."_s;
    }
    return first;
}

// Tries the largest unit first, so 1073741824 gives "1 GiB"; 1572864 is 1.5 MiB, not a whole MiB,
// so it falls through to "1536 KiB".
QString UpdateError::sizeText(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    if (bytes > 0 && bytes % (kib * kib * kib) == 0)
        return QString::number(bytes / (kib * kib * kib)) + u" GiB"_s;
    if (bytes > 0 && bytes % (kib * kib) == 0)
        return QString::number(bytes / (kib * kib)) + u" MiB"_s;
    if (bytes > 0 && bytes % kib == 0)
        return QString::number(bytes / kib) + u" KiB"_s;
    // Zero and negative sizes skip every unit: 0 gives "0 bytes", and only 1 takes the singular.
    return QString::number(bytes) + (bytes == 1 ? u" byte"_s : u" bytes"_s);
}
