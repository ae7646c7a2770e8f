#pragma once
// One entry of an option list (format, customer or agency).

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

struct Option
{
    std::optional<qint64> optionid;
    std::optional<QString> description;

    // Decodes one element of "data". Fails (nullopt) when the element is not an object, when
    // "optionid" is not an integer, or "description"/"descriptionshort" is not a text.
    static std::optional<Option> fromJson(const nlohmann::json &element);

    // Decimal text of optionid; empty when it has no value.
    QString idText() const;

    bool operator==(const Option &) const = default;
};
