// Seals an application bundle for release: writes Contents/_CodeSignature/seal (the SHA-256 of
// every file) and seal.sig (the team and an Ed25519 signature of the seal).
#include "update/BundleSeal.h"
#include "update/UpdateSteps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Printed to stderr on any unrecognised argument list, with exit code 2.
const char usage[] =
    "Usage: sign-bundle [--team TEAM] BUNDLE.app PRIVATE-KEY.pem\n"
    "       sign-bundle --public-key PRIVATE-KEY.pem\n"
    "       sign-bundle --pinned-key\n"
    "\n"
    "Seals BUNDLE.app with an Ed25519 private key (PEM) for TEAM (default Q7RZ4KX2PM).\n"
    "--public-key prints the key's raw public half in Base64, as the updater pins it.\n"
    "--pinned-key prints the public key that this build's updater pins for Q7RZ4KX2PM.\n";

// Returns 1 so main can return its result directly.
int fail(const QString &message)
{
    std::fprintf(stderr, "sign-bundle: %s\n", qPrintable(message));
    return 1;
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Returns a null key with *error set when the file cannot be read, the PEM does not parse or the
// key is not Ed25519; a parsed key of another type is freed before returning.
Key readPrivateKey(const QString &path, QString *error)
{
    Key key(nullptr, &EVP_PKEY_free);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read %1: %2"_s.arg(path, file.errorString());
        return key;
    }
    const QByteArray pem = file.readAll();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        key.reset();
        *error = u"%1 is not an Ed25519 private key in PEM form"_s.arg(path);
    }
    return key;
}

// Ed25519 signs the whole message in one step with no digest, hence the null digest to
// EVP_DigestSignInit and the single EVP_DigestSign call. The buffer and the check both use 64
// bytes, the fixed Ed25519 signature size; any failure gives nullopt.
std::optional<QByteArray> sign(EVP_PKEY *key, const QByteArray &message)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) != 1
        || length != 64) {
        return std::nullopt;
    }
    return signature;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed
    // write leaves any existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = u"cannot write %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString error;

    // Prints the 32-byte raw public key in Base64, the form the usage text says the updater pins.
    if (args.size() == 2 && args.first() == u"--public-key") {
        const Key key = readPrivateKey(args.at(1), &error);
        if (!key)
            return fail(error);
        QByteArray raw(32, Qt::Uninitialized);
        size_t length = size_t(raw.size());
        if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length) != 1)
            return fail(u"cannot derive the public key"_s);
        std::printf("%s\n", raw.toBase64().constData());
        return 0;
    }

    if (args.size() == 1 && args.first() == u"--pinned-key") {
        // value() returns an empty array when no key is pinned for the team, which is reported as
        // a failure.
        const QByteArray pinned = UpdateSteps::releaseKeys().value(UpdateSteps::teamIdentifier);
        if (pinned.isEmpty())
            return fail(u"this build pins no key for %1"_s.arg(UpdateSteps::teamIdentifier));
        std::printf("%s\n", pinned.toBase64().constData());
        return 0;
    }

    QString team = UpdateSteps::teamIdentifier;
    // --team is recognised only as the first argument; the next two arguments are then the bundle
    // and the key.
    if (args.size() >= 2 && args.first() == u"--team") {
        team = args.at(1);
        args = args.mid(2);
    }
    // An empty team or one containing a newline is rejected, since the team is written into the
    // signature text.
    if (args.size() != 2 || team.isEmpty() || team.contains(u'\n')) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QString bundle = args.at(0);
    const Key key = readPrivateKey(args.at(1), &error);
    if (!key)
        return fail(error);

    // Hashes the bundle's files first; the seal directory is created only after the manifest is
    // built and signed.
    const auto entries = BundleSeal::entries(bundle, &error);
    if (!entries)
        return fail(error);
    const QByteArray manifest = BundleSeal::manifest(*entries);
    const auto signature = sign(key.get(), manifest);
    if (!signature)
        return fail(u"signing failed"_s);

    const QDir dir(bundle);
    if (!dir.mkpath(BundleSeal::sealDir))
        return fail(u"cannot create %1"_s.arg(dir.filePath(BundleSeal::sealDir)));
    // The manifest is written before the signature file, and the first failure stops the run.
    if (!writeFile(dir.filePath(BundleSeal::manifestFile), manifest, &error)
        || !writeFile(dir.filePath(BundleSeal::signatureFile), BundleSeal::signatureText(team, *signature), &error)) {
        return fail(error);
    }
    std::printf("sealed %lld files of %s for team %s\n", qlonglong(entries->size()), qPrintable(bundle),
                qPrintable(team));
    return 0;
}
