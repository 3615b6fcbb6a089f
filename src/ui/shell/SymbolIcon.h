#pragma once

#include <QIcon>
#include <QString>

/// Icons looked up by the symbol names the windows use ("network", "gear", "plus", ...):
/// SVG files shipped in src/ui/icons, one per name.
namespace SymbolIcon {

QIcon icon(const QString &name);

} // namespace SymbolIcon
