#include "result_options.h"

#include "json_fields.h"

#include <nlohmann/json.hpp>

std::optional<ResultOptions> ResultOptions::fromJson(const nlohmann::json &answer)
{
    if (!answer.is_object())
        return std::nullopt;
    ResultOptions envelope;
    if (!JsonFields::readInteger(answer, "result", envelope.result))
        return std::nullopt;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_array() || data->empty() || !Option::fromJson(data->front()))
        return std::nullopt;
    if (!JsonFields::readText(answer, "message", envelope.message))
        return std::nullopt;
    return envelope;
}

ResultOptions::Decoded ResultOptions::decodeAnswer(const QByteArray &body)
{
    Decoded decoded;
    const nlohmann::json answer = JsonFields::parse(body);
    if (answer.is_discarded())
        return decoded;
    const auto envelope = fromJson(answer);
    if (!envelope || !envelope->accepted())
        return decoded;
    for (const auto &element : *answer.find("data")) {
        auto option = Option::fromJson(element);
        if (!option)
            return decoded;
        decoded.options.append(std::move(*option));
    }
    decoded.complete = true;
    return decoded;
}
