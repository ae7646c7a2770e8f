#include "option.h"

#include "json_fields.h"

std::optional<Option> Option::fromJson(const nlohmann::json &element)
{
    if (!element.is_object())
        return std::nullopt;
    Option option;
    std::optional<QString> descriptionshort; // read for its type only
    if (!JsonFields::readInteger(element, "optionid", option.optionid)
        || !JsonFields::readText(element, "description", option.description)
        || !JsonFields::readText(element, "descriptionshort", descriptionshort))
        return std::nullopt;
    return option;
}

QString Option::idText() const
{
    return optionid ? QString::number(*optionid) : QString();
}
