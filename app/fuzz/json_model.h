#pragma once
// A plain second reading of the answer rules, written apart from the app's decoders, that the
// fuzz targets hold the decoders against: which values a key may hold, and what it then holds.

#include <nlohmann/json.hpp>

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <limits>
#include <optional>

namespace jsonmodel {

enum class Kind { Integer, Text, Boolean };

// Absent and null both mean "no value".
inline const nlohmann::json *present(const nlohmann::json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key) || object.at(key).is_null())
        return nullptr;
    return &object.at(key);
}

// An integer is a JSON number without a fraction that a signed 64-bit field can hold.
inline bool isInteger(const nlohmann::json &value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max());
    return value.is_number_integer();
}

inline bool fits(const nlohmann::json &object, const char *key, Kind kind)
{
    const nlohmann::json *value = present(object, key);
    if (!value)
        return true;
    switch (kind) {
    case Kind::Integer:
        return isInteger(*value);
    case Kind::Text:
        return value->is_string();
    case Kind::Boolean:
        return value->is_boolean();
    }
    return false;
}

inline std::optional<qint64> integerAt(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = present(object, key);
    if (!value)
        return std::nullopt;
    return value->is_number_unsigned() ? qint64(value->get<std::uint64_t>()) : value->get<std::int64_t>();
}

inline std::optional<QString> textAt(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = present(object, key);
    if (!value)
        return std::nullopt;
    const std::string &utf8 = value->get_ref<const std::string &>();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

inline nlohmann::json parse(const QByteArray &body)
{
    return nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
}

} // namespace jsonmodel
