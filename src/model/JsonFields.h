#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

/// Reads the keys of one JSON object. An absent or null key reads as nothing; a key of the
/// wrong type spoils the reader (`ok()` turns false, `error()` names the first such key) and
/// every key read after it reads as nothing.
class JsonFields
{
public:
    explicit JsonFields(const QJsonObject &object) : m_object(object) {}

    bool ok() const { return m_ok; }
    /// "\"port\" is not an integer", for the first key that spoiled the reader.
    QString error() const { return m_error; }
    void fail(QLatin1StringView key, const char *expected);

    /// The key's value; undefined when absent, null, or once the reader is spoiled.
    QJsonValue value(QLatin1StringView key) const;

    std::optional<QString> string(QLatin1StringView key);
    /// A key that must be present and a string; anything else spoils the reader.
    QString requiredString(QLatin1StringView key);
    /// Whole numbers that fit are held exactly as 64-bit integers; a fractional or out-of-range
    /// number is a type error, not something to round.
    std::optional<qint64> integer(QLatin1StringView key);
    std::optional<bool> boolean(QLatin1StringView key);
    /// Only the plain 36-character form is an id.
    std::optional<QUuid> uuid(QLatin1StringView key);
    std::optional<QJsonArray> array(QLatin1StringView key);
    /// An object whose values are all strings.
    std::optional<QMap<QString, QString>> stringMap(QLatin1StringView key);
    /// A string that `fromText` knows.
    template<typename Enum>
    std::optional<Enum> enumeration(QLatin1StringView key, std::optional<Enum> (*fromText)(const QString &))
    {
        const QJsonValue v = value(key);
        if (v.isUndefined())
            return std::nullopt;
        const auto parsed = v.isString() ? fromText(v.toString()) : std::nullopt;
        if (!parsed)
            fail(key, "a known value");
        return parsed;
    }

    // Into a field: absent and null keep the field's default.
    void read(QLatin1StringView key, QString &field) { assign(field, string(key)); }
    void read(QLatin1StringView key, bool &field) { assign(field, boolean(key)); }
    void read(QLatin1StringView key, qint64 &field) { assign(field, integer(key)); }
    void read(QLatin1StringView key, QUuid &field) { assign(field, uuid(key)); }
    template<typename Enum>
    void read(QLatin1StringView key, Enum &field, std::optional<Enum> (*fromText)(const QString &))
    {
        assign(field, enumeration(key, fromText));
    }

private:
    template<typename T>
    static void assign(T &field, const std::optional<T> &value)
    {
        if (value)
            field = *value;
    }

    const QJsonObject &m_object;
    QString m_error;
    bool m_ok = true;
};
