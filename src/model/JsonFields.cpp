/*
 * Implements the JsonFields reader. Each typed getter passes through typed(), which fetches the
 * key with value(), converts it, and spoils the reader through fail() when the conversion answers
 * nothing. Since value() answers undefined once the reader is spoiled, every later read returns
 * nothing and leaves the target field untouched.
 */
#include "model/JsonFields.h"

using namespace Qt::StringLiterals;

namespace {

// The key's value through `convert` (which answers nothing for a value of the wrong type);
// nothing for an absent or null key, and a spoiled reader for a value of the wrong type.
template<typename Convert>
auto typed(JsonFields &fields, QLatin1StringView key, const char *expected, Convert convert)
    -> decltype(convert(QJsonValue()))
{
    const QJsonValue v = fields.value(key);
    if (v.isUndefined())
        return std::nullopt;
    auto result = convert(v);
    if (!result)
        fields.fail(key, expected);
    return result;
}

} // namespace

void JsonFields::fail(QLatin1StringView key, const char *expected)
{
    if (m_ok)
        m_error = u"\"%1\" is not %2"_s.arg(key, QLatin1StringView(expected));
    m_ok = false;
}

QJsonValue JsonFields::value(QLatin1StringView key) const
{
    if (!m_ok)
        return QJsonValue::Undefined;
    const QJsonValue v = m_object.value(key);
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

std::optional<QString> JsonFields::string(QLatin1StringView key)
{
    return typed(*this, key, "a string", [](const QJsonValue &v) {
        return v.isString() ? std::optional(v.toString()) : std::nullopt;
    });
}

QString JsonFields::requiredString(QLatin1StringView key)
{
    // Reads the object directly rather than through value(), so an absent or null key fails too,
    // and a string is still returned after an earlier failure.
    const QJsonValue v = m_object.value(key);
    if (!v.isString())
        fail(key, "a string");
    return v.toString();
}

std::optional<qint64> JsonFields::integer(QLatin1StringView key)
{
    return typed(*this, key, "an integer", [](const QJsonValue &v) -> std::optional<qint64> {
        // toInteger answers its default for anything that is not a whole number within qint64, so
        // two different defaults agreeing proves the number exact: 22 gives 22 both times, while
        // 2.5 gives 0 and 1 and fails.
        const qint64 exact = v.toInteger(0);
        if (!v.isDouble() || exact != v.toInteger(1))
            return std::nullopt;
        return exact;
    });
}

std::optional<bool> JsonFields::boolean(QLatin1StringView key)
{
    return typed(*this, key, "a boolean", [](const QJsonValue &v) {
        return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
    });
}

std::optional<QUuid> JsonFields::uuid(QLatin1StringView key)
{
    return typed(*this, key, "a UUID", [](const QJsonValue &v) -> std::optional<QUuid> {
        // QUuid also takes braces and ignores whatever follows the last digit.
        const QString text = v.isString() ? v.toString() : QString();
        // The length check turns away the braced 38-character form. The nil id parses as null, so
        // it is accepted by its exact text.
        const QUuid id = text.size() == 36 ? QUuid::fromString(text) : QUuid();
        if (id.isNull() && text != "00000000-0000-0000-0000-000000000000"_L1)
            return std::nullopt;
        return id;
    });
}

std::optional<QJsonArray> JsonFields::array(QLatin1StringView key)
{
    return typed(*this, key, "an array", [](const QJsonValue &v) {
        return v.isArray() ? std::optional(v.toArray()) : std::nullopt;
    });
}

std::optional<QMap<QString, QString>> JsonFields::stringMap(QLatin1StringView key)
{
    return typed(*this, key, "an object of strings", [](const QJsonValue &v) -> std::optional<QMap<QString, QString>> {
        if (!v.isObject())
            return std::nullopt;
        QMap<QString, QString> map;
        const QJsonObject object = v.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A single non-string value fails the whole map, so {"a":"x","b":1} is not an object
            // of strings.
            if (!it.value().isString())
                return std::nullopt;
            map.insert(it.key(), it.value().toString());
        }
        return map;
    });
}
