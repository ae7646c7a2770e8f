#include "result_login.h"

#include "json_fields.h"

ResultLogin::ResultLogin(std::optional<qint64> result, User data, std::optional<QString> message)
    : m_result(result),
      m_data(std::move(data)),
      m_message(std::move(message))
{}

std::optional<ResultLogin> ResultLogin::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    std::optional<qint64> result;
    if (!JsonFields::readInteger(object, "result", result))
        return std::nullopt;
    const auto data = object.find("data");
    if (data == object.end() || !data->is_object())
        return std::nullopt;
    std::optional<User> user = User::fromJson(*data);
    if (!user)
        return std::nullopt;
    std::optional<QString> message;
    if (!JsonFields::readText(object, "message", message))
        return std::nullopt;
    return ResultLogin(result, *user, message);
}
