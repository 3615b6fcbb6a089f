/*
 * Decodes the update feed's JSON into an UpdateManifest. A table pairs each key with a member
 * pointer and a required flag, and one loop copies every present string, failing on the first
 * problem it meets.
 */
#include "update/UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

std::optional<UpdateManifest> UpdateManifest::decode(const QByteArray &json, QString *error)
{
    // Writes the reason only when the caller asked for one, and always yields no manifest.
    auto fail = [error](const QString &why) -> std::optional<UpdateManifest> {
        if (error)
            *error = why;
        return std::nullopt;
    };

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The message carries the parser's own reason and the byte offset where parsing stopped.
    if (parseError.error != QJsonParseError::NoError)
        return fail(u"The feed is not valid JSON (%1 at offset %2)."_s.arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        return fail(u"The feed is not a JSON object."_s);
    const QJsonObject object = document.object();

    UpdateManifest manifest;
    // Member pointers let one loop fill all seven fields; adding a field means adding one row
    // here.
    const struct
    {
        QLatin1StringView key;
        QString UpdateManifest::*field;
        bool required;
    } fields[] = {
        {"version"_L1, &UpdateManifest::version, true},
        {"build"_L1, &UpdateManifest::build, false},
        {"date"_L1, &UpdateManifest::date, false},
        {"url"_L1, &UpdateManifest::url, true},
        {"sha256"_L1, &UpdateManifest::sha256, false},
        {"notes"_L1, &UpdateManifest::notes, false},
        {"minimumSystemVersion"_L1, &UpdateManifest::minimumSystemVersion, false},
    };
    // The table's order decides which problem is reported: a missing "version" is reported before
    // a bad "url".
    for (const auto &field : fields) {
        const auto it = object.constFind(field.key);
        if (it == object.constEnd()) {
            if (field.required)
                return fail(u"The feed is missing the key \"%1\"."_s.arg(field.key));
            continue;
        }
        // A present key that is null or not a string fails, even when it is optional; an absent
        // optional key leaves the field empty.
        if (!it->isString())
            return fail(u"The feed's \"%1\" is not a string."_s.arg(field.key));
        // This parses as manifest.*(field.field), assigning to the member the row points at.
        manifest.*field.field = it->toString();
    }
    return manifest;
}
