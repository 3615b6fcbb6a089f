/*
 * Maps a symbol name to the SVG of that name in the :/icons resources; for example, "gear" becomes
 * ":/icons/gear.svg".
 */
#include "SymbolIcon.h"

namespace SymbolIcon {

QIcon icon(const QString &name)
{
    return QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
}

} // namespace SymbolIcon
