#include "json_fields.h"

#include <limits>

namespace {

const nlohmann::json *valueOf(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace

bool JsonFields::readInteger(const nlohmann::json &object, const char *key, std::optional<qint64> &out)
{
    out.reset();
    const nlohmann::json *value = valueOf(object, key);
    if (!value)
        return true;
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return false;
        out = static_cast<qint64>(number);
        return true;
    }
    if (!value->is_number_integer())
        return false;
    out = value->get<std::int64_t>();
    return true;
}

bool JsonFields::readText(const nlohmann::json &object, const char *key, std::optional<QString> &out)
{
    std::optional<std::string_view> utf8;
    const bool fits = readUtf8(object, key, utf8);
    out.reset();
    if (utf8)
        out = QString::fromUtf8(utf8->data(), qsizetype(utf8->size()));
    return fits;
}

bool JsonFields::readUtf8(const nlohmann::json &object, const char *key, std::optional<std::string_view> &out)
{
    out.reset();
    const nlohmann::json *value = valueOf(object, key);
    if (!value)
        return true;
    if (!value->is_string())
        return false;
    out = value->get_ref<const std::string &>();
    return true;
}

bool JsonFields::readBoolean(const nlohmann::json &object, const char *key, std::optional<bool> &out)
{
    out.reset();
    const nlohmann::json *value = valueOf(object, key);
    if (!value)
        return true;
    if (!value->is_boolean())
        return false;
    out = value->get<bool>();
    return true;
}

nlohmann::json JsonFields::parse(const QByteArray &text)
{
    return nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
}

QByteArray JsonFields::compact(const nlohmann::ordered_json &value)
{
    const std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}
