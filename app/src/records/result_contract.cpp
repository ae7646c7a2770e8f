#include "result_contract.h"

#include "json_fields.h"

#include <nlohmann/json.hpp>

namespace {
// The server writes "result" as the number 1 or as the text "1"; both mean success.
bool resultIsOne(const nlohmann::json &answer)
{
    const auto it = answer.find("result");
    if (it == answer.end())
        return false;
    if (it->is_number_integer())
        return it->get<std::int64_t>() == 1;
    if (it->is_string())
        return it->get_ref<const std::string &>() == "1";
    return false;
}
} // namespace

ResultContract ResultContract::decodeAnswer(const QByteArray &body)
{
    ResultContract decoded;
    const nlohmann::json answer = JsonFields::parse(body);
    if (answer.is_discarded() || !answer.is_object())
        return decoded;
    if (!resultIsOne(answer)) {
        decoded.outcome = Outcome::NotAccepted;
        return decoded;
    }
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_array())
        return decoded;
    decoded.outcome = Outcome::Listed;
    decoded.rows.reserve(qsizetype(data->size()));
    for (const auto &element : *data) {
        auto row = Contract::fromJson(element);
        if (!row)
            return decoded;
        decoded.rows.append(std::move(*row));
    }
    decoded.complete = true;
    return decoded;
}
