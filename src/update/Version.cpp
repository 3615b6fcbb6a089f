/*
 * Walks both strings in step, comparing each pair of digit runs by value and any other pair of
 * characters by UTF-16 code, returning at the first difference; when one string runs out, the
 * longer one orders after.
 */
#include "update/Version.h"

namespace Version {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

int compare(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            qsizetype endA = i;
            while (endA < a.size() && isDigit(a.at(endA)))
                ++endA;
            qsizetype endB = j;
            while (endB < b.size() && isDigit(b.at(endB)))
                ++endB;
            // Compare by value without converting, so runs longer than any integer still work.
            while (i < endA - 1 && a.at(i) == u'0')
                ++i;
            while (j < endB - 1 && b.at(j) == u'0')
                ++j;
            // A longer run without leading zeros is larger: "10" against "9" has length 2 against
            // 1, so it returns 1.
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;
            for (; i < endA; ++i, ++j) {
                if (a.at(i) != b.at(j))
                    return a.at(i) < b.at(j) ? -1 : 1;
            }
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace Version
