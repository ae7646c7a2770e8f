#pragma once

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// Typed reads of one key of a decoded JSON object, shared by the records' fromJson routines.
// Each returns false when the key holds a value of another type; an absent key or a JSON null
// is accepted and leaves `out` without a value. An integer is a JSON number without a fraction
// (1.0 and "1" are not integers).
namespace JsonFields {

bool readInteger(const nlohmann::json &object, const char *key, std::optional<qint64> &out);
bool readText(const nlohmann::json &object, const char *key, std::optional<QString> &out);
// The text as the answer carries it (UTF-8, checked by the parser), without a copy: `out` points
// into `object` and is valid as long as it is.
bool readUtf8(const nlohmann::json &object, const char *key, std::optional<std::string_view> &out);
bool readBoolean(const nlohmann::json &object, const char *key, std::optional<bool> &out);

// Parses text without throwing; a malformed text gives a discarded value (is_discarded()).
nlohmann::json parse(const QByteArray &text);

// Compact UTF-8 text of a JSON value (no blanks); invalid UTF-8 is replaced, never thrown.
QByteArray compact(const nlohmann::ordered_json &value);

} // namespace JsonFields
