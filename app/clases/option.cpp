/*
 * Decodes one option element of a server answer and gives its id as decimal text, empty when there
 * is no id.
 */
#include "option.h"

#include "result_json.h"

std::optional<Option> Option::fromJson(const nlohmann::json &element)
{
    if (!element.is_object())
        return std::nullopt;
    Option option;
    std::optional<QString> descriptionshort; // read for its type only
    // A descriptionshort of the wrong type rejects the option, although its value is dropped.
    if (!resultjson::readInteger(element, "optionid", option.optionid)
        || !resultjson::readText(element, "description", option.description)
        || !resultjson::readText(element, "descriptionshort", descriptionshort))
        return std::nullopt;
    return option;
}

QString Option::idText() const
{
    return optionid ? QString::number(*optionid) : QString();
}
