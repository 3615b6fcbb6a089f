/*
 * Tests PacImporter, which reads PAC text and returns (pattern, port) entries for shExpMatch rules
 * whose proxy string is a SOCKS5 address, and which also builds the report shown after an import.
 * Data-driven slots pass file paths or literal text to parseFile and parse, and each compares the
 * whole entry list in order, so ordering and duplicate handling are part of every expectation.
 * Further cases feed several megabytes of hostile text, which must finish within the test run's
 * timeout, and check the upper bound on entries from array loops. The last cases check that report
 * takes its title and wording from the found entries and the added count.
 */
#include "pac/PacImporter.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Entry = PacImporter::Entry;
using Entries = QList<Entry>;

namespace PacImporter {
// QTest calls this overload, found through the PacImporter namespace, to print an Entry when a
// comparison of entry lists fails; it shows the port, a bar, then the pattern, e.g. 1080|*.corp.
char *toString(const Entry &entry)
{
    return QTest::toString(QString::number(entry.port) + u'|' + entry.pattern);
}
} // namespace PacImporter

namespace {

// Builds a path under the directory given by the FERROBAY_TEST_DATA macro; an empty name yields
// the data folder itself, which the "a folder" row relies on.
QString dataFile(const char *name)
{
    return QStringLiteral(FERROBAY_TEST_DATA "/pac/data/") + QLatin1StringView(name);
}

} // namespace

class TestPacImporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseFile_data();
    void parseFile();
    void parse_data();
    void parse();
    void hostileTextStaysLinear_data();
    void hostileTextStaysLinear();
    void arrayLoopsCannotExplode();
    void report_data();
    void report();
};

// Each row names a file and the full list it must produce, in file order; missing, non-UTF-8 and
// directory paths all yield an empty list and raise no error.
void TestPacImporter::parseFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Entries>("entries");

    // Spaced.Corp keeps its case, so patterns are returned as written.
    QTest::newRow("inline shapes") << dataFile("inline.pac")
                                   << Entries{{u"block.corp"_s, 1080}, {u"*.corp"_s, 1080}, {u"db.corp"_s, 1081},
                                              {u"Spaced.Corp"_s, 1080}};
    // tst_pacmanager reuses array.pac, and its merge counts depend on these four entries and their
    // ports.
    QTest::newRow("arrays and loops") << dataFile("array.pac")
                                      << Entries{{u"*.corp.example"_s, 1080}, {u"db2"_s, 1080},
                                                 {u"10.0.*"_s, 2080}, {u"inline.corp"_s, 1080}};
    QTest::newRow("one rule") << dataFile("simple.pac") << Entries{{u"*.corp"_s, 1080}};
    QTest::newRow("not utf-8") << dataFile("latin1.pac") << Entries();
    QTest::newRow("missing") << dataFile("no-such.pac") << Entries();
    QTest::newRow("a folder") << dataFile("") << Entries();
}

void TestPacImporter::parseFile()
{
    QFETCH(QString, file);
    QFETCH(Entries, entries);
    QCOMPARE(PacImporter::parseFile(file), entries);
}

void TestPacImporter::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Entries>("entries");

    // Blank lines and CR LF endings between the test and its return still pair them into one
    // entry.
    QTest::newRow("test and return on lines ending in CR LF")
        << u"if (shExpMatch(host, \"a.corp\"))\r\n\r\n  return \"SOCKS5 127.0.0.1:1080\";\r\n"_s
        << Entries{{u"a.corp"_s, 1080}};
    // Duplicates are judged on pattern and port together, so the same pattern with two ports
    // yields two entries.
    QTest::newRow("same pattern, other port, kept")
        << u"if (shExpMatch(host, \"a\")) return \"SOCKS5 127.0.0.1:1\"; if (shExpMatch(host, \"a\")) return \"SOCKS5 127.0.0.1:2\";"_s
        << Entries{{u"a"_s, 1}, {u"a"_s, 2}};
    // The port is read as a decimal number, so 01080 becomes 1080.
    QTest::newRow("leading zeros")
        << u"if (shExpMatch(host, \"a\")) return \"SOCKS5 127.0.0.1:01080\";"_s << Entries{{u"a"_s, 1080}};
    // Only ASCII digits count: the Arabic-Indic digits here leave no port, and the rule yields no
    // entry at all.
    QTest::newRow("other digits are no port")
        << u"if (shExpMatch(host, \"a\")) return \"SOCKS5 127.0.0.1:\u0661\u0660\";"_s << Entries();
    // The SOCKS5 keyword is matched case-sensitively.
    QTest::newRow("lower-case socks5 is not recognised")
        << u"if (shExpMatch(host, \"a\")) return \"socks5 127.0.0.1:1080\";"_s << Entries();
    // Arrays count wherever they appear in the text, so a declaration placed after its loop still
    // supplies patterns.
    QTest::newRow("array declared after its loop")
        << u"for (;i<xs.length;) return \"SOCKS5 localhost:9\";\nvar xs = [\"late\"];"_s << Entries{{u"late"_s, 9}};
    // The proxy string taken for xs is DIRECT, so xs yields nothing even though a SOCKS5 string
    // follows, and ys is never declared.
    QTest::newRow("loop whose first proxy string is not socks5")
        << u"var xs = [\"x\"]; xs.length \"DIRECT\" ys.length \"SOCKS5 localhost:9\""_s << Entries();
    // Entries are unique: the repeated x in the array and the second identical loop add nothing,
    // which leaves x and then y in first-seen order.
    QTest::newRow("second loop over the same array and port adds nothing new")
        << u"var xs = [\"x\", \"y\", \"x\"]; xs.length \"SOCKS5 localhost:9\" xs.length \"SOCKS5 localhost:9\""_s
        << Entries{{u"x"_s, 9}, {u"y"_s, 9}};
    // Variable names may contain non-ASCII letters.
    QTest::newRow("unicode names")
        << u"var \u00E9t\u00E9 = [\"summer\"]; for (;i<\u00E9t\u00E9.length;) return \"SOCKS5 localhost:7\";"_s
        << Entries{{u"summer"_s, 7}};
    // Names are matched as whole words: in a-b.length the name is b and not the tail of ab, so
    // only y is found.
    QTest::newRow("name ends where the word ends")
        << u"var ab = [\"x\"]; var b = [\"y\"]; a-b.length \"SOCKS5 localhost:7\""_s << Entries{{u"y"_s, 7}};
    // A null QString gives an empty list.
    QTest::newRow("empty") << QString() << Entries();
}

void TestPacImporter::parse()
{
    QFETCH(QString, text);
    QFETCH(Entries, entries);
    QCOMPARE(PacImporter::parse(text), entries);
}

// Foreign files are untrusted: megabytes on one line, unclosed brackets, runs of quotes and
// half-written rules must be read in time proportional to their size (a quadratic search on
// these takes hours, which the test run's timeout turns into a failure).
void TestPacImporter::hostileTextStaysLinear_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Entries>("entries");

    // fill repeats a unit until it reaches about 4 Mi characters; integer division drops the
    // remainder, so a 15-character unit is repeated 279620 times.
    constexpr qsizetype size = 4 * 1024 * 1024;
    auto fill = [](const QString &unit) { return unit.repeated(size / unit.size()); };

    QTest::newRow("declarations never closed") << fill(u"var a = [\"x\", "_s) << Entries();
    // Closing the bracket only at the end turns the whole run into one array whose items are all
    // x, which collapses to a single entry.
    QTest::newRow("declarations closed at the very end")
        << fill(u"var a = [\"x\", "_s) + u"] a.length \"SOCKS5 localhost:5\""_s << Entries{{u"x"_s, 5}};
    // Millions of loops share the one final quote, DIRECT, so none of them yields entries.
    QTest::newRow("loops sharing one quote")
        << u"var a = [\"x\"];"_s + fill(u"a.length "_s) + u"\"DIRECT\""_s << Entries();
    QTest::newRow("one long word")
        << u"var a = [\"x\"];"_s + QString(size, u'w') + u" a.length \"SOCKS5 localhost:6\""_s
        << Entries{{u"x"_s, 6}};
    QTest::newRow("quotes only") << QString(size, u'"') << Entries();
    QTest::newRow("rules without proxies") << fill(u"shExpMatch(host, \"a\") "_s) << Entries();
    QTest::newRow("rule starts without ends") << fill(u"shExpMatch(host,\""_s) << Entries();
    // Each SOCKS5 is followed by 64 blanks and a closing quote with no address, so no port is ever
    // found.
    QTest::newRow("blanks after SOCKS5")
        << u"var a = [\"x\"];"_s + fill(u"a.length \"SOCKS5"_s + QString(64, u' ') + u'"') << Entries();
    QTest::newRow("line breaks only") << QString(size, u'\n') << Entries();
}

void TestPacImporter::hostileTextStaysLinear()
{
    QFETCH(QString, text);
    QFETCH(Entries, entries);
    QCOMPARE(PacImporter::parse(text), entries);
}

// Expansion stops at 100000 entries. The 20000 patterns fill ports 1 to 5 exactly (5 × 20000), so
// the last entry is h19999 on port 5, and ports 6 to 2000 add nothing.
void TestPacImporter::arrayLoopsCannotExplode()
{
    // 20,000 patterns looped over with 2,000 different ports would be 40 million entries.
    QString text = u"var a = ["_s;
    for (int i = 0; i < 20000; ++i)
        text += u"\"h%1\","_s.arg(i);
    text += u"];\n"_s;
    for (int port = 1; port <= 2000; ++port)
        text += u"for (;i<a.length;) return \"SOCKS5 localhost:%1\";\n"_s.arg(port);
    const Entries entries = PacImporter::parse(text);
    QCOMPARE(entries.size(), 100000);
    QCOMPARE(entries.first(), (Entry{u"h0"_s, 1}));
    QCOMPARE(entries.last(), (Entry{u"h19999"_s, 5}));
}

// Rows give the entries found and the count added, and expect the title and informative text that
// report returns; the found list is summarised only when nothing was added.
void TestPacImporter::report_data()
{
    QTest::addColumn<Entries>("found");
    QTest::addColumn<int>("added");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing found") << Entries() << 0 << u"Nothing found"_s
                                   << u"No shExpMatch patterns with SOCKS5 proxies were found in the selected file."_s;
    // Ports are listed once each in ascending order, here 1080 then 2080, although 2080 comes
    // first in the list; the count is of entries, 3.
    QTest::newRow("no match, ports ascending and distinct")
        << Entries{{u"a"_s, 2080}, {u"b"_s, 1080}, {u"c"_s, 2080}} << 0 << u"No matching tunnels"_s
        << u"Found 3 patterns for ports: 1080, 2080\n\nNone matched a Dynamic forwarding rule in Ferrobay."_s;
    // With nothing added, the summary says "patterns" even when only one was found.
    QTest::newRow("one found, none added")
        << Entries{{u"*.corp"_s, 1080}} << 0 << u"No matching tunnels"_s
        << u"Found 1 patterns for ports: 1080\n\nNone matched a Dynamic forwarding rule in Ferrobay."_s;
    QTest::newRow("one added") << Entries{{u"*.corp"_s, 1080}} << 1 << u"Import complete"_s
                               << u"Added 1 pattern to matching Dynamic forwarding rules."_s;
    // The added count alone sets the wording, so 2 is reported although only one entry was found.
    QTest::newRow("several added") << Entries{{u"*.corp"_s, 1080}} << 2 << u"Import complete"_s
                                   << u"Added 2 patterns to matching Dynamic forwarding rules."_s;
}

void TestPacImporter::report()
{
    QFETCH(Entries, found);
    QFETCH(int, added);
    QFETCH(QString, title);
    QFETCH(QString, text);
    const PacImporter::Report report = PacImporter::report(found, added);
    QCOMPARE(report.title, title);
    QCOMPARE(report.informativeText, text);
}

QTEST_GUILESS_MAIN(TestPacImporter)
#include "tst_pacimporter.moc"
