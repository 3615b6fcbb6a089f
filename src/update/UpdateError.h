#pragma once

#include <QString>

/// A failure of the update check or install, with the text the user sees.
struct UpdateError
{
    enum class Kind {
        BadFeed,          // first: reason
        BadDownload,      // first: reason
        Signature,        // first: output of the seal check
        VersionMismatch,  // first: bundle version, second: manifest version
        NotWritable,      // first: path of the installed bundle
        ChecksumMismatch,
        ManagedElsewhere, // this installation is not a bundle the updater may replace
        System,           // first: the network's or file system's own description
        FeedTooLarge,     // first: the limit ("1 MiB")
        DownloadTooLarge, // first: the limit
        UnpackedTooLarge, // first: the limit of the unpacked total
        TooManyEntries,   // first: the limit of the archive's entry count
    };

    Kind kind = Kind::System;
    QString first;
    QString second;

    static UpdateError badFeed(const QString &reason) { return {Kind::BadFeed, reason, {}}; }
    static UpdateError badDownload(const QString &reason) { return {Kind::BadDownload, reason, {}}; }
    static UpdateError signature(const QString &output) { return {Kind::Signature, output, {}}; }
    static UpdateError versionMismatch(const QString &bundleVersion, const QString &manifestVersion)
    {
        return {Kind::VersionMismatch, bundleVersion, manifestVersion};
    }
    static UpdateError notWritable(const QString &bundlePath) { return {Kind::NotWritable, bundlePath, {}}; }
    static UpdateError checksumMismatch() { return {Kind::ChecksumMismatch, {}, {}}; }
    static UpdateError managedElsewhere() { return {Kind::ManagedElsewhere, {}, {}}; }
    static UpdateError system(const QString &description) { return {Kind::System, description, {}}; }
    static UpdateError feedTooLarge(qint64 limit) { return {Kind::FeedTooLarge, sizeText(limit), {}}; }
    static UpdateError downloadTooLarge(qint64 limit) { return {Kind::DownloadTooLarge, sizeText(limit), {}}; }
    static UpdateError unpackedTooLarge(qint64 limit) { return {Kind::UnpackedTooLarge, sizeText(limit), {}}; }
    static UpdateError tooManyEntries(qint64 limit) { return {Kind::TooManyEntries, QString::number(limit), {}}; }

    /// "1 MiB", "1 GiB", "512 KiB", "100 bytes": the largest unit that divides the size.
    static QString sizeText(qint64 bytes);

    QString description() const;

    bool operator==(const UpdateError &) const = default;
};
