/*
 * Builds the artifacts of test releases: OpenSSL key pairs with the private key saved as PEM,
 * minimal .app bundle folders, seals made by running an external signing tool, zip archives
 * written with libarchive, and SHA-256 digests. The functions share no state; each writes only to
 * the paths it is given. The pieces fit together by type: makeKeyPair gives the private key file
 * that seal takes, entriesOf lists a folder tree as entries that zip turns into an archive, and
 * sha256Hex digests any bytes, such as that archive.
 */
#include "UpdateFixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;

namespace UpdateFixtures {

// The raw public key buffer is 32 bytes, the size of an Ed25519 key, and length is passed in and
// out. The private key is written as PEM with no cipher and no passphrase. The parent folder is
// created first. The PEM path is returned even if the file could not be opened.
KeyPair makeKeyPair(const QString &pemPath, const char *type)
{
    KeyPair pair;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, type),
                                                            &EVP_PKEY_free);
    pair.publicKey.resize(32);
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(pair.publicKey.data()), &length);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    QDir().mkpath(QFileInfo(pemPath).absolutePath());
    QFile file(pemPath);
    if (file.open(QIODevice::WriteOnly))
        file.write(data, size);
    pair.privateKeyFile = pemPath;
    return pair;
}

// The Info.plist always carries a bundle identifier. The short version key is written only for a
// non-empty version, so a bundle without a version can be built. The executable's permissions
// become 0755. The default executable is a shell script that exits 0.
QString makeBundle(const QString &parent, const QString &name, const QString &version, const QByteArray &executable)
{
    const QString bundle = parent + u'/' + name;
    QDir().mkpath(bundle + u"/Contents/MacOS"_s);
    QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                       "\t<key>CFBundleIdentifier</key>\n\t<string>com.ferrobay.app</string>\n";
    if (!version.isEmpty())
        plist += "\t<key>CFBundleShortVersionString</key>\n\t<string>" + version.toUtf8() + "</string>\n";
    plist += "</dict>\n</plist>\n";
    QFile info(bundle + u"/Contents/Info.plist"_s);
    if (info.open(QIODevice::WriteOnly))
        info.write(plist);
    QFile program(bundle + u"/Contents/MacOS/Ferrobay"_s);
    if (program.open(QIODevice::WriteOnly))
        program.write(executable);
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return bundle;
}

// FERROBAY_SIGN_BUNDLE is a path fixed at build time. Merged channels let readAll return stdout
// and stderr together. On success the result is an empty string. On failure it is the tool's
// output followed by the exit code, for example "... (exit 1)".
QString seal(const QString &bundle, const QString &privateKeyFile, const QString &team)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(FERROBAY_SIGN_BUNDLE), {u"--team"_s, team, bundle, privateKeyFile});
    tool.waitForFinished();
    if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        return {};
    return QString::fromUtf8(tool.readAll()) + u" (exit %1)"_s.arg(tool.exitCode());
}

// Walks root recursively, including hidden and system entries, without following symlinks. A link
// is recorded as a link with its target as data and mode 0777. A folder gets 0755. A file gets its
// bytes and 0755 if executable, otherwise 0644. For example, root/Contents/Info.plist with prefix
// "X.app/" becomes "X.app/Contents/Info.plist".
QList<ZipEntry> entriesOf(const QString &root, const QString &prefix)
{
    QList<ZipEntry> entries;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        ZipEntry entry;
        entry.name = prefix + base.relativeFilePath(path);
        if (info.isSymLink()) {
            entry.type = ZipEntry::Symlink;
            entry.data = QByteArray::fromStdString(
                std::filesystem::read_symlink(QFile::encodeName(path).toStdString()).native());
            entry.mode = 0777;
        } else if (info.isDir()) {
            entry.type = ZipEntry::Dir;
            entry.mode = 0755;
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry.data = file.readAll();
            entry.mode = info.isExecutable() ? 0755 : 0644;
        }
        entries.append(entry);
    }
    return entries;
}

// libarchive writes into out through the callback, which reports every byte as taken. Names go in
// exactly as given. Only files get a size and data, and a link stores its target.
// archive_write_close must run before returning, because it writes the end of the archive into
// out.
QByteArray zip(const QList<ZipEntry> &entries)
{
    QByteArray out;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_set_format_zip(writer.get());
    archive_write_open2(
        writer.get(), &out, nullptr,
        [](archive *, void *client, const void *buffer, size_t length) -> la_ssize_t {
            static_cast<QByteArray *>(client)->append(static_cast<const char *>(buffer), qsizetype(length));
            return la_ssize_t(length);
        },
        nullptr, nullptr);
    for (const ZipEntry &e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), e.name.toUtf8().constData());
        switch (e.type) {
        case ZipEntry::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), e.data.size());
            break;
        case ZipEntry::Dir:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case ZipEntry::Symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), e.data.constData());
            break;
        }
        archive_entry_set_perm(entry.get(), mode_t(e.mode));
        archive_write_header(writer.get(), entry.get());
        if (e.type == ZipEntry::File)
            archive_write_data(writer.get(), e.data.constData(), size_t(e.data.size()));
    }
    archive_write_close(writer.get());
    return out;
}

// Returns the digest as 64 lowercase hex characters.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace UpdateFixtures
