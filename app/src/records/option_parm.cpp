#include "option_parm.h"

#include "json_fields.h"

#include <nlohmann/json.hpp>

QByteArray OptionParm::toJsonBody() const
{
    nlohmann::ordered_json body;
    body["option"] = option.toStdString();
    body["userid"] = userid.toStdString();
    body["value1"] = value1.toStdString();
    return JsonFields::compact(body);
}
