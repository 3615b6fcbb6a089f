/*
 * Builds the fixed-size About window: a header with the application icon, name and version, a
 * divider, and a scrolling history. The history lists each changelog entry as a bold version and
 * its date, followed by a bulleted line per change. versionText reads the version from the
 * Info.plist of the app bundle that holds the executable, and uses the version compiled into the
 * build when there is no bundle.
 */
#include "ui/windows/AboutView.h"

#include "mcp/MCPServer.h"
#include "platform/InfoPlist.h"
#include "ui/shell/SymbolIcon.h"
#include "ui/windows/SettingsForm.h"
#include "ui/windows/changelog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AboutView::AboutView(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(tr("About Ferrobay"));
    setObjectName(u"about"_s);
    setFixedSize(460, 520);

    auto *header = new QWidget(this);
    header->setObjectName(u"aboutHeader"_s);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 28, 0, 28);
    headerColumn->setSpacing(6);
    auto *icon = new QLabel(header);
    // The application's own window icon comes first; the bundled symbol icon is used only when no
    // window icon was set.
    QIcon appIcon = QGuiApplication::windowIcon();
    if (appIcon.isNull())
        appIcon = SymbolIcon::icon(u"ferrobay"_s);
    icon->setPixmap(appIcon.pixmap(80, 80));
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(tr("Ferrobay icon"));
    auto *name = new QLabel(tr("Ferrobay"), header);
    QFont title = name->font();
    // Example: a 10-point default font becomes 16 points.
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setWeight(QFont::DemiBold);
    name->setFont(title);
    name->setAlignment(Qt::AlignCenter);
    // The version is worked out from where the running executable lives, so a bundled build shows
    // its Info.plist version.
    auto *version = SettingsForm::secondary(versionText(MCPServer::executablePath()), header);
    version->setObjectName(u"version"_s);
    version->setAlignment(Qt::AlignCenter);
    headerColumn->addWidget(icon);
    headerColumn->addWidget(name);
    headerColumn->addWidget(version);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    // history has no parent yet; setWidget on the scroll area below takes ownership of it.
    auto *history = new QWidget;
    history->setObjectName(u"history"_s);
    auto *entries = new QVBoxLayout(history);
    entries->setContentsMargins(24, 24, 24, 24);
    entries->setSpacing(24);
    for (const ChangelogEntry &entry : changelog()) {
        auto *block = new QVBoxLayout;
        block->setSpacing(4);
        auto *heading = new QLabel(history);
        heading->setTextFormat(Qt::RichText);
        // The date's grey is a fixed mid-grey, not a palette colour; name() turns it into a colour
        // string for the inline style.
        const QColor secondary = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
        // Version and date are HTML-escaped because the heading renders rich text; the accessible
        // name below uses them unescaped because it is plain text.
        heading->setText(u"<b>v%1</b>&nbsp;&nbsp;<span style=\"font-size:small; color:%2\">%3</span>"_s.arg(
            entry.version.toHtmlEscaped(), secondary.name(), entry.date.toHtmlEscaped()));
        heading->setAccessibleName(u"v"_s + entry.version + u", "_s + entry.date);
        block->addWidget(heading);
        for (const QString &change : entry.changes) {
            auto *line = new QHBoxLayout;
            line->setSpacing(6);
            // Top alignment keeps each bullet level with the first line of a change that wraps.
            auto *bullet = SettingsForm::secondary(u"\u2022"_s, history);
            bullet->setAlignment(Qt::AlignTop);
            auto *text = new QLabel(change, history);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            line->addWidget(bullet, 0, Qt::AlignTop);
            line->addWidget(text, 1);
            block->addLayout(line);
        }
        entries->addLayout(block);
    }
    // The trailing stretch keeps a short history at the top instead of spreading it over the
    // scroll height.
    entries->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"historyScroll"_s);
    scroll->setWidget(history);
    // A resizable widget takes the viewport width, so long changes wrap instead of needing the
    // horizontal bar, which is turned off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(divider);
    column->addWidget(scroll, 1);
}

QString AboutView::versionText(const QString &executablePath)
{
    QString version;
    // bundleContaining gives a path only when the executable sits inside a bundle; a plist without
    // the key shows an em dash instead of a version.
    if (const auto bundle = InfoPlist::bundleContaining(executablePath)) {
        version = InfoPlist::string(*bundle + u"/Contents/Info.plist"_s, u"CFBundleShortVersionString"_s)
                      .value_or(u"\u2014"_s);
    } else {
        // Outside a bundle, the version comes from the compile-time macro.
        version = QStringLiteral(FERROBAY_VERSION);
    }
    // Example: a version of "1.2.0" gives "Version 1.2.0".
    return tr("Version ") + version;
}
