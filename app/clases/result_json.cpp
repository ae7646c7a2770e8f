/*
 * Reads optional typed fields from JSON objects and writes request bodies. Both readers clear
 * their output first and go through lookup, so no value from an earlier read survives, and false
 * means a wrong type or range, not a missing key.
 */
#include "result_json.h"

#include <limits>

namespace resultjson {

namespace {
// The returned pointer refers into object, so it must not be kept beyond that object's life.
const nlohmann::json *lookup(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}
} // namespace

bool readInteger(const nlohmann::json &object, const char *key, std::optional<qint64> &out)
{
    out.reset();
    const nlohmann::json *value = lookup(object, key);
    if (!value)
        return true;
    // is_number_integer is also true for unsigned values, so this test must come first:
    // 9223372036854775808 would otherwise turn negative in the conversion.
    if (value->is_number_unsigned()) {
        // Beyond the signed 64-bit range the number cannot be held as an integer.
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return false;
        out = static_cast<qint64>(u);
        return true;
    }
    if (value->is_number_integer()) {
        out = value->get<std::int64_t>();
        return true;
    }
    return false;
}

bool readText(const nlohmann::json &object, const char *key, std::optional<QString> &out)
{
    out.reset();
    const nlohmann::json *value = lookup(object, key);
    if (!value)
        return true;
    if (!value->is_string())
        return false;
    const auto &text = value->get_ref<const std::string &>();
    out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return true;
}

QByteArray compactBody(const nlohmann::ordered_json &body)
{
    // With replace, invalid UTF-8 becomes the replacement character; the default handler would
    // throw.
    const std::string text = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace resultjson
