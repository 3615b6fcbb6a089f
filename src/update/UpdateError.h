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

    QString description() const;

    bool operator==(const UpdateError &) const = default;
};
