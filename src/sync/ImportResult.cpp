/*
 * Builds the import summary; for example 1 imported and 0 skipped gives "Imported 1 tunnel." with
 * no skipped sentence.
 */
#include "sync/ImportResult.h"

using namespace Qt::StringLiterals;

QString ImportResult::message() const
{
    QString text = u"Imported %1 tunnel%2."_s.arg(imported).arg(imported == 1 ? u""_s : u"s"_s);
    if (skipped >= 1)
        text += u" Skipped %1 duplicate%2."_s.arg(skipped).arg(skipped == 1 ? u""_s : u"s"_s);
    return text;
}
