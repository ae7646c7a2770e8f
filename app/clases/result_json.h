#pragma once
// Typed reads of server answer fields. An integer is a JSON number without a fraction
// (1.0 and "1" are not); an absent key or a JSON null leaves the field without a value.

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace resultjson {

// Each returns false when the key holds a value of another type; `out` is left unset then.
bool readInteger(const nlohmann::json &object, const char *key, std::optional<qint64> &out);
bool readText(const nlohmann::json &object, const char *key, std::optional<QString> &out);

// Compact UTF-8 text of a request body (no blanks between tokens).
QByteArray compactBody(const nlohmann::ordered_json &body);

} // namespace resultjson
