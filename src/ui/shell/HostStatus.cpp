/*
 * Turns a host's connection state into the texts, colours and dot icons used by the sidebar, the
 * detail footer and the tray menu. text prefers the manager's uptime string over the plain status.
 * dot caches every icon it renders, keyed by colour and sizes, for the life of the process.
 */
#include "ui/shell/HostStatus.h"

#include "manager/TunnelManager.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace HostStatus {

QString text(const TunnelManager &manager, const QUuid &id)
{
    // Whenever an uptime string exists it wins, whatever the status kind.
    if (auto uptime = manager.uptimeString(id))
        return u"Connected \u00B7 "_s + *uptime;
    const ConnectionStatus status = manager.status(id);
    switch (status.kind) {
    case ConnectionStatus::Disconnected: return u"Not Connected"_s;
    case ConnectionStatus::Connecting: return u"Connecting..."_s;
    case ConnectionStatus::Connected: return u"Connected"_s;
    case ConnectionStatus::Error: return u"Error: "_s + status.message;
    }
    // Reached only for a kind value outside the listed enumerators.
    return {};
}

QColor color(const ConnectionStatus &status)
{
    switch (status.kind) {
    case ConnectionStatus::Connected: return QColor(0x34, 0xC7, 0x59);
    case ConnectionStatus::Connecting: return QColor(0xFF, 0xCC, 0x00);
    case ConnectionStatus::Error: return QColor(0xFF, 0x3B, 0x30);
    case ConnectionStatus::Disconnected: break;
    }
    return QColor::fromRgbF(0.55f, 0.55f, 0.55f);
}

QColor menuColor(const ConnectionStatus &status)
{
    if (status.kind == ConnectionStatus::Disconnected)
        return QColor(0x8E, 0x8E, 0x93);
    return color(status);
}

QIcon dot(const QColor &color, int diameter, int size)
{
    static QHash<QString, QIcon> cache;
    // The key holds the colour with alpha in hex plus both sizes, so the same colour at 8/10 and
    // at 9/12 gets two entries.
    const QString key = color.name(QColor::HexArgb) + u'/' + QString::number(diameter) + u'/' + QString::number(size);
    if (auto it = cache.constFind(key); it != cache.cend())
        return *it;
    QIcon icon;
    // A 1x and a 2x pixmap are rendered. With the device pixel ratio set, QIcon can choose the
    // sharper one on high-density screens.
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // A darker rim keeps light colours (yellow, grey) visible on a white menu.
        painter.setPen(QPen(color.darker(135), scale));
        painter.setBrush(color);
        const qreal d = diameter * scale;
        const qreal offset = (size * scale - d) / 2.0;
        // Insets by half a pen. For diameter 8 in size 10 at scale 1 the offset is 1, so the
        // circle is drawn at 1.5 with a width of 7.
        painter.drawEllipse(QRectF(offset + 0.5 * scale, offset + 0.5 * scale, d - scale, d - scale));
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    cache.insert(key, icon);
    return icon;
}

} // namespace HostStatus
