/*
 * Tables that map each SettingsPane to its stored key, translated title, symbol name, colour and
 * search keywords, plus the icon drawn from symbol and colour and the search filter over titles
 * and keywords. all() fixes the sidebar order, and both fromRawValue and visible walk it. A new
 * pane therefore has to appear in all() and in every switch.
 */
#include "ui/windows/SettingsPane.h"

#include "ui/shell/SymbolIcon.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace SettingsPanes {

QList<SettingsPane> all()
{
    return {SettingsPane::General, SettingsPane::Connections, SettingsPane::Proxy, SettingsPane::ClaudeCode,
            SettingsPane::Updates};
}

QString rawValue(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::General: return u"general"_s;
    case SettingsPane::Connections: return u"connections"_s;
    case SettingsPane::Proxy: return u"proxy"_s;
    case SettingsPane::ClaudeCode: return u"claudeCode"_s;
    case SettingsPane::Updates: return u"updates"_s;
    }
    // Reached only for a value outside the enum.
    return {};
}

std::optional<SettingsPane> fromRawValue(const QString &raw)
{
    // A linear search through all(); an unknown or absent stored string gives nullopt, which
    // leaves the caller's default in place.
    for (SettingsPane pane : all()) {
        if (rawValue(pane) == raw)
            return pane;
    }
    return std::nullopt;
}

QString title(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::General: return QObject::tr("General");
    case SettingsPane::Connections: return QObject::tr("Connections");
    case SettingsPane::Proxy: return QObject::tr("PAC Proxy");
    case SettingsPane::ClaudeCode: return QObject::tr("Claude Code");
    case SettingsPane::Updates: return QObject::tr("Updates");
    }
    return {};
}

QString symbol(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::General: return u"gearshape.fill"_s;
    case SettingsPane::Connections: return u"point.3.connected.trianglepath.dotted"_s;
    case SettingsPane::Proxy: return u"network"_s;
    case SettingsPane::ClaudeCode: return u"terminal.fill"_s;
    case SettingsPane::Updates: return u"arrow.down.circle"_s;
    }
    return {};
}

QColor colour(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::General: return QColor(0x8E, 0x8E, 0x93);     // gray
    case SettingsPane::Connections: return QColor(0x00, 0x7A, 0xFF); // blue
    case SettingsPane::Proxy: return QColor(0x58, 0x56, 0xD6);       // indigo
    case SettingsPane::ClaudeCode: return QColor(0xFF, 0x95, 0x00);  // orange
    case SettingsPane::Updates: return QColor(0x34, 0xC7, 0x59);     // green
    }
    return {};
}

QString keywords(SettingsPane pane)
{
    // Keywords are not translated, unlike titles, so these words find a pane in any language.
    switch (pane) {
    case SettingsPane::General: return u"launch login startup sync folder google drive dropbox"_s;
    case SettingsPane::Connections:
        return u"performance cipher aes gcm gssapi qos lowdelay proxyjump jump host bastion"_s;
    case SettingsPane::Proxy: return u"pac url socks exceptions direct bypass import patterns"_s;
    case SettingsPane::ClaudeCode: return u"mcp claude code tools terminal list_tunnels find_route"_s;
    case SettingsPane::Updates: return u"update version feed automatic check relaunch"_s;
    }
    return {};
}

QIcon icon(SettingsPane pane)
{
    QIcon result;
    // Two pixmaps, 20 and 40 pixels square, so the QIcon has a sharp image at normal and at double
    // pixel density.
    for (int scale : {1, 2}) {
        const int side = 20 * scale;
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor base = colour(pane);
        QLinearGradient gradient(0, 0, 0, side);
        gradient.setColorAt(0, base.lighter(118));
        gradient.setColorAt(1, base);
        QPainterPath square;
        square.addRoundedRect(QRectF(0, 0, side, side), 5 * scale, 5 * scale);
        painter.fillPath(square, gradient);

        // The symbol, recoloured white through its own alpha.
        const int inner = 13 * scale;
        // The glyph is 13 or 26 pixels, centred at an offset of 3 or 7 pixels (integer halves of 7
        // and 14).
        QPixmap glyph = SymbolIcon::icon(symbol(pane)).pixmap(inner, inner);
        // A symbol that fails to load leaves only the coloured square.
        if (!glyph.isNull()) {
            QPainter tint(&glyph);
            // SourceIn keeps the glyph's alpha and replaces its colour, so every painted pixel
            // turns white.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(glyph.rect(), Qt::white);
            tint.end();
            painter.drawPixmap((side - inner) / 2, (side - inner) / 2, inner, inner, glyph);
        }
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

QList<SettingsPane> visible(const QString &query)
{
    qsizetype from = 0;
    qsizetype to = query.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(query.at(from)))
        ++from;
    while (to > from && blank(query.at(to - 1)))
        --to;
    // Only spaces and tabs are stripped: "  socks " becomes "socks", which then matches only the
    // proxy pane's keywords.
    const QString needle = query.mid(from, to - from);
    if (needle.isEmpty())
        return all();
    const QLocale locale;
    const QString lowered = locale.toLower(needle);
    QList<SettingsPane> panes;
    for (SettingsPane pane : all()) {
        // Title and keywords are joined with a space and lowered with the same locale as the
        // needle. With the English titles, "host" matches only the connections pane, through "jump
        // host".
        if (locale.toLower(title(pane) + u' ' + keywords(pane)).contains(lowered))
            panes.append(pane);
    }
    return panes;
}

} // namespace SettingsPanes
