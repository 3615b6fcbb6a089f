/*
 * Tests BundleSeal::verify against bundles sealed by the fixture signer, and tests the signer
 * itself. init gives each test function a fresh home with two key pairs. makeSealedBundle builds
 * and seals a bundle that holds a dot file, an empty folder and a relative symlink. Each rejection
 * row tampers with one freshly sealed, already verified bundle and compares verify's full output:
 * its first line names the reason and later lines name the files involved.
 */
#include "UpdateFixtures.h"
#include "support/TestHome.h"

#include "update/BundleSeal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString team = u"Q7RZ4KX2PM"_s;

// A failed open records a test failure but returns only from this helper, so the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

using Tamper = std::function<void(const QString &bundle)>;
// Lets the data table hold a std::function column, which QFETCH then reads back by type.
Q_DECLARE_METATYPE(Tamper)

class TestBundleSeal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sealedBundleSatisfiesItsTeam();
    void builtBundleCanBeSealed();
    void rejections_data();
    void rejections();
    void signerRefusesWhatItCannotSeal();

private:
    QString makeSealedBundle();

    std::unique_ptr<TestHome> m_home;
    UpdateFixtures::KeyPair m_key;
    UpdateFixtures::KeyPair m_otherKey;
    BundleSeal::KeyTable m_keys;
};

// The key table maps team to the release key and OTHERTEAM1 to a second key. This lets rows seal
// with a key that is known but listed for a different team.
void TestBundleSeal::init()
{
    m_home = std::make_unique<TestHome>();
    m_key = UpdateFixtures::makeKeyPair(m_home->path() + u"/keys/release.pem"_s);
    m_otherKey = UpdateFixtures::makeKeyPair(m_home->path() + u"/keys/other.pem"_s);
    m_keys = {{team, m_key.publicKey}, {u"OTHERTEAM1"_s, m_otherKey.publicKey}};
}

void TestBundleSeal::cleanup()
{
    m_home.reset();
}

// The empty folder, the dot file and the relative symlink give the seal a hidden file, a link and
// a folder without files to deal with. A sealing failure only produces a warning, so the caller's
// verify reports what went wrong.
QString TestBundleSeal::makeSealedBundle()
{
    const QString bundle = UpdateFixtures::makeBundle(m_home->path() + u"/Build"_s, u"Ferrobay.app"_s, u"2.0"_s);
    QDir().mkpath(bundle + u"/Contents/Resources/empty"_s);
    writeFile(bundle + u"/Contents/Resources/notes.txt"_s, "release notes\n");
    writeFile(bundle + u"/Contents/Resources/.hidden"_s, "dot file\n");
    QFile::link(u"notes.txt"_s, bundle + u"/Contents/Resources/readme"_s);
    const QString failure = UpdateFixtures::seal(bundle, m_key.privateKeyFile);
    if (!failure.isEmpty())
        qWarning("%s", qPrintable(failure));
    return bundle;
}

void TestBundleSeal::sealedBundleSatisfiesItsTeam()
{
    const QString bundle = makeSealedBundle();
    // verify takes the bundle, the team it must be sealed for and the table of trusted keys. When
    // it fails, output carries the reason.
    const auto result = BundleSeal::verify(bundle, team, m_keys);
    QVERIFY2(result.satisfied, qPrintable(result.output));

    QFile manifest(bundle + u'/' + BundleSeal::manifestFile);
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    // Each line is the SHA-256 hex digest, two spaces and the path relative to the bundle. The
    // checked indexes put .hidden before notes.txt and readme.
    const QList<QByteArray> lines = manifest.readAll().split('\n');
    QCOMPARE(lines.size(), 6); // five files and the final line break
    QVERIFY(lines.at(0).endsWith("  Contents/Info.plist"));
    QVERIFY(lines.at(2).endsWith("  Contents/Resources/.hidden"));
    QCOMPARE(lines.at(3), UpdateFixtures::sha256Hex("release notes\n") + "  Contents/Resources/notes.txt");
    // A symlink is sealed by its target text.
    QCOMPARE(lines.at(4), UpdateFixtures::sha256Hex("notes.txt") + "  Contents/Resources/readme");

    // Adding an empty folder adds no file.
    QDir().mkpath(bundle + u"/Contents/Plugins"_s);
    QVERIFY(BundleSeal::verify(bundle, team, m_keys).satisfied);
}

// Copies the build's Info.plist and executable into a fresh bundle instead of sealing the build
// output in place. It then recreates the capitalised name as a relative link to the lower-case
// executable, the same link the build made.
void TestBundleSeal::builtBundleCanBeSealed()
{
    const QString copy = m_home->path() + u"/Release/Ferrobay.app"_s;
    QVERIFY(QDir().mkpath(copy + u"/Contents/MacOS"_s));
    const QString built = QStringLiteral(FERROBAY_BUNDLE_DIR);
    QVERIFY(QFile::copy(built + u"/Contents/Info.plist"_s, copy + u"/Contents/Info.plist"_s));
    QVERIFY(QFile::copy(built + u"/Contents/MacOS/ferrobay"_s, copy + u"/Contents/MacOS/ferrobay"_s));
    QCOMPARE(QFile::symLinkTarget(built + u"/Contents/MacOS/Ferrobay"_s), built + u"/Contents/MacOS/ferrobay"_s);
    QVERIFY(QFile::link(u"ferrobay"_s, copy + u"/Contents/MacOS/Ferrobay"_s));

    // seal returns an empty string on success and the signer's message otherwise.
    QCOMPARE(UpdateFixtures::seal(copy, m_key.privateKeyFile), QString());
    const auto result = BundleSeal::verify(copy, team, m_keys);
    QVERIFY2(result.satisfied, qPrintable(result.output));
}

void TestBundleSeal::rejections_data()
{
    // output is the reason that follows "<bundle>: ". Each files entry is a further output line,
    // with %1 standing for the bundle path.
    QTest::addColumn<Tamper>("tamper");
    QTest::addColumn<QString>("output"); // after "<bundle>: "
    QTest::addColumn<QStringList>("files");

    const QString notSigned = u"code object is not signed at all"_s;
    const QString invalid = u"a sealed resource is missing or invalid"_s;
    const QString notSatisfied = u"signature does not satisfy the requirement"_s;
    // The path is read when a tamper runs, after init has made that row's home, not while the rows
    // are being built.
    auto home = [this] { return m_home->path(); };

    QTest::newRow("never sealed") << Tamper([](const QString &b) {
        QDir(b + u"/Contents/_CodeSignature"_s).removeRecursively();
    }) << notSigned << QStringList();
    QTest::newRow("signature file gone") << Tamper([](const QString &b) {
        QFile::remove(b + u'/' + BundleSeal::signatureFile);
    }) << notSigned << QStringList();
    // Resealing with the other key gives a whole, valid seal that still does not check against
    // team's key. So the reason is the unmet requirement, not a missing resource.
    QTest::newRow("sealed with another key") << Tamper([this](const QString &b) {
        QCOMPARE(UpdateFixtures::seal(b, m_otherKey.privateKeyFile), QString());
    }) << notSatisfied << QStringList();
    QTest::newRow("sealed for another team") << Tamper([this](const QString &b) {
        QCOMPARE(UpdateFixtures::seal(b, m_otherKey.privateKeyFile, u"OTHERTEAM1"_s), QString());
    }) << notSatisfied << QStringList();
    // Patching the digest makes the manifest agree with the new file, but the manifest no longer
    // matches its signature. The failure therefore comes before any file comparison and lists no
    // files.
    QTest::newRow("seal edited to match a change") << Tamper([](const QString &b) {
        writeFile(b + u"/Contents/Resources/notes.txt"_s, "evil\n");
        QFile seal(b + u'/' + BundleSeal::manifestFile);
        QVERIFY(seal.open(QIODevice::ReadOnly));
        QByteArray text = seal.readAll();
        seal.close();
        text.replace(UpdateFixtures::sha256Hex("release notes\n"), UpdateFixtures::sha256Hex("evil\n"));
        writeFile(seal.fileName(), text);
    }) << notSatisfied << QStringList();
    // The team line is well formed but "***" is not Base64, so no signature can be read. This is
    // reported as unsatisfied rather than unsigned.
    QTest::newRow("signature not Base64") << Tamper([](const QString &b) {
        writeFile(b + u'/' + BundleSeal::signatureFile, "team: Q7RZ4KX2PM\nsignature: ***\n");
    }) << notSatisfied << QStringList();
    QTest::newRow("file modified after sealing") << Tamper([](const QString &b) {
        writeFile(b + u"/Contents/MacOS/Ferrobay"_s, "#!/bin/sh\nrm -rf ~\n");
    }) << invalid << QStringList{u"file modified: %1/Contents/MacOS/Ferrobay"_s};
    QTest::newRow("file added") << Tamper([](const QString &b) {
        writeFile(b + u"/Contents/MacOS/helper"_s, "x");
    }) << invalid << QStringList{u"file added: %1/Contents/MacOS/helper"_s};
    QTest::newRow("file removed") << Tamper([](const QString &b) {
        QFile::remove(b + u"/Contents/Resources/.hidden"_s);
    }) << invalid << QStringList{u"file missing: %1/Contents/Resources/.hidden"_s};
    QTest::newRow("symlink pointed elsewhere") << Tamper([](const QString &b) {
        QFile::remove(b + u"/Contents/Resources/readme"_s);
        QFile::link(u"/etc/passwd"_s, b + u"/Contents/Resources/readme"_s);
    }) << invalid << QStringList{u"file modified: %1/Contents/Resources/readme"_s};
    // The same bytes reached through a link still count as a change, because a link is sealed by
    // its target text and this target is an absolute path outside the bundle.
    QTest::newRow("file replaced by a symlink to the same bytes") << Tamper([home](const QString &b) {
        writeFile(home() + u"/notes.txt"_s, "release notes\n");
        QFile::remove(b + u"/Contents/Resources/notes.txt"_s);
        QFile::link(home() + u"/notes.txt"_s, b + u"/Contents/Resources/notes.txt"_s);
    }) << invalid << QStringList{u"file modified: %1/Contents/Resources/notes.txt"_s};
}

void TestBundleSeal::rejections()
{
    QFETCH(Tamper, tamper);
    QFETCH(QString, output);
    QFETCH(QStringList, files);

    const QString bundle = makeSealedBundle();
    // Verifying first proves the fresh seal passes, so the failure after tamper comes from the
    // tamper alone.
    QVERIFY(BundleSeal::verify(bundle, team, m_keys).satisfied);
    tamper(bundle);
    const auto result = BundleSeal::verify(bundle, team, m_keys);
    QVERIFY(!result.satisfied);
    // For example, the "file removed" row expects "<bundle>: a sealed resource is missing or
    // invalid\nfile missing: <bundle>/Contents/Resources/.hidden".
    QStringList expected{bundle + u": "_s + output};
    for (const QString &file : std::as_const(files))
        expected.append(file.arg(bundle));
    QCOMPARE(result.output, expected.join(u'\n'));
}

void TestBundleSeal::signerRefusesWhatItCannotSeal()
{
    const QString bundle = makeSealedBundle();
    // Merged channels let readAll see what the signer prints on either stream.
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    const auto x25519 = UpdateFixtures::makeKeyPair(m_home->path() + u"/keys/x25519.pem"_s, "X25519");
    QVERIFY(UpdateFixtures::seal(bundle, x25519.privateKeyFile).contains(u"is not an Ed25519 private key"_s));

    // A named pipe is neither a file nor a link: it cannot be sealed, and it spoils a seal.
    QCOMPARE(QProcess::execute(u"mkfifo"_s, {bundle + u"/Contents/pipe"_s}), 0);
    QVERIFY(UpdateFixtures::seal(bundle, m_key.privateKeyFile).contains(u"cannot seal Contents/pipe"_s));
    // The manifest does not list the pipe, so verify reports the pipe as an added file.
    QCOMPARE(BundleSeal::verify(bundle, team, m_keys).output,
             bundle + u": a sealed resource is missing or invalid\nfile added: "_s + bundle + u"/Contents/pipe"_s);

    // The public half, as pinned in the updater's key table.
    tool.start(QStringLiteral(FERROBAY_SIGN_BUNDLE), {u"--public-key"_s, m_key.privateKeyFile});
    QVERIFY(tool.waitForFinished());
    // trimmed drops the line break after the printed key. The Base64 text must match the public
    // half held in the key table.
    QCOMPARE(tool.readAll().trimmed(), m_key.publicKey.toBase64());
}

QTEST_GUILESS_MAIN(TestBundleSeal)
#include "tst_bundleseal.moc"
