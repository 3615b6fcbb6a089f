// The About window: the version line and the release history.
#include "support/TestHome.h"
#include "ui/windows/AboutView.h"
#include "ui/windows/changelog.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAboutView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void releaseHistory();
    void versionText();
    void historyScrollsUnderAFixedHeader();
};

void TestAboutView::releaseHistory()
{
    // Expected versions and their dates, in the order changelog() returns them, newest first.
    const QList<std::pair<QString, QString>> expected{
        {u"1.17.0"_s, u"2026-09-24"_s}, {u"1.16.0"_s, u"2026-09-24"_s}, {u"1.15.0"_s, u"2026-09-23"_s},
        {u"1.14.0"_s, u"2026-06-27"_s}, {u"1.13.0"_s, u"2026-06-26"_s}, {u"1.12.0"_s, u"2026-05-20"_s},
        {u"1.11.0"_s, u"2026-05-19"_s}, {u"1.10.0"_s, u"2026-05-19"_s}, {u"1.9.0"_s, u"2026-05-13"_s},
        {u"1.8.0"_s, u"2026-05-08"_s},  {u"1.6.0"_s, u"2026-05-08"_s},  {u"1.5.0"_s, u"2026-05-08"_s},
        {u"1.4.0"_s, u"2026-05-08"_s},  {u"1.3.0"_s, u"2026-05-08"_s},  {u"1.2.0"_s, u"2026-05-08"_s},
        {u"1.1.0"_s, u"2026-05-08"_s},  {u"1.0.0"_s, u"2026-05-08"_s}};
    // Change lines per entry in the same order; they add up to 60, the total checked below.
    const QList<int> lines{3, 2, 4, 4, 2, 1, 1, 3, 2, 2, 8, 1, 3, 1, 5, 8, 10};
    QCOMPARE(changelog().size(), 17);
    int total = 0;
    QSet<QString> versions;
    for (int i = 0; i < changelog().size(); ++i) {
        const ChangelogEntry &entry = changelog().at(i);
        QCOMPARE(entry.version, expected.at(i).first);
        QCOMPARE(entry.date, expected.at(i).second);
        QCOMPARE(entry.changes.size(), lines.at(i));
        for (const QString &change : entry.changes)
            QVERIFY(!change.trimmed().isEmpty());
        total += int(entry.changes.size());
        versions.insert(entry.version);
    }
    QCOMPARE(total, 60);
    // The set has as many versions as there are entries, so no version appears twice.
    QCOMPARE(versions.size(), 17);
}

void TestAboutView::versionText()
{
    TestHome home;
    // A path outside any bundle falls back to the version compiled into the program.
    QCOMPARE(AboutView::versionText(home.path() + u"/bin/ferrobay"_s), u"Version "_s + QStringLiteral(FERROBAY_VERSION));
    const QString plist = u"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>%1</dict></plist>"_s;
    home.write(u"Old.app/Contents/Info.plist"_s, plist.arg(u"<key>CFBundleName</key><string>Ferrobay</string>"_s).toUtf8());
    // A bundle whose Info.plist has no CFBundleShortVersionString shows an em dash instead of a
    // number.
    QCOMPARE(AboutView::versionText(home.path() + u"/Old.app/Contents/MacOS/Ferrobay"_s), u"Version \u2014"_s);
    home.write(u"New.app/Contents/Info.plist"_s,
               plist.arg(u"<key>CFBundleShortVersionString</key><string>1.17.0</string>"_s).toUtf8());
    // The version is read from Contents/Info.plist, two levels above the executable's MacOS
    // folder.
    QCOMPARE(AboutView::versionText(home.path() + u"/New.app/Contents/MacOS/Ferrobay"_s), u"Version 1.17.0"_s);
}

void TestAboutView::historyScrollsUnderAFixedHeader()
{
    AboutView view;
    view.show();
    QCOMPARE(view.size(), QSize(460, 520));
    QCOMPARE(view.windowTitle(), u"About Ferrobay"_s);
    auto *scroll = view.findChild<QScrollArea *>(u"historyScroll"_s);
    // QTRY_VERIFY waits for layout, after which the history is taller than its viewport.
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    const QPoint headerBefore = view.findChild<QWidget *>(u"aboutHeader"_s)->pos();
    // Scrolling to the bottom leaves the header where it was, so the header lies outside the
    // scroll area.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCOMPARE(view.findChild<QWidget *>(u"aboutHeader"_s)->pos(), headerBefore);
    QVERIFY(view.findChild<QLabel *>(u"version"_s)->text().startsWith(u"Version "_s));
}

QTEST_MAIN(TestAboutView)
#include "tst_aboutview.moc"
