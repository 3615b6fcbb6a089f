#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// One release as the update feed announces it.
struct UpdateManifest
{
    QString version;
    QString build;
    QString date;
    QString url;
    QString sha256;
    QString notes;
    QString minimumSystemVersion;

    /// Decodes the feed: a JSON object with "version" and "url" and, optionally, the other keys,
    /// all strings; other keys are ignored. On failure, `error` says why.
    static std::optional<UpdateManifest> decode(const QByteArray &json, QString *error = nullptr);

    bool operator==(const UpdateManifest &) const = default;
};
