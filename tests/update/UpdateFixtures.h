#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

/// Releases made by the tests: key pairs, bundles, seals and zip archives.
namespace UpdateFixtures {

struct KeyPair
{
    QByteArray publicKey;   // raw 32 bytes
    QString privateKeyFile; // PEM
};

/// A fresh key pair (Ed25519 unless another OpenSSL key type without parameters is named); the
/// private key is written to `pemPath`.
KeyPair makeKeyPair(const QString &pemPath, const char *type = "ED25519");

/// X.app under `parent` with an Info.plist of `version` (no short version when empty) and an
/// executable Contents/MacOS/Ferrobay holding `executable`. Returns the bundle's path.
QString makeBundle(const QString &parent, const QString &name, const QString &version,
                   const QByteArray &executable = "#!/bin/sh\nexit 0\n");

/// Runs the sign-bundle tool; returns its output when it fails, nothing when it succeeds.
QString seal(const QString &bundle, const QString &privateKeyFile, const QString &team = QStringLiteral("Q7RZ4KX2PM"));

struct ZipEntry
{
    enum Type { File, Dir, Symlink };
    QString name;
    QByteArray data; // file bytes, or the symlink's target
    Type type = File;
    int mode = 0644;
};

/// Every file, folder and symlink under `root`, named `prefix` + the relative path.
QList<ZipEntry> entriesOf(const QString &root, const QString &prefix);
/// A zip archive of exactly these entries, names as given (so also hostile ones).
QByteArray zip(const QList<ZipEntry> &entries);

QByteArray sha256Hex(const QByteArray &bytes);

} // namespace UpdateFixtures
