/*
 * Decodes one contract element and builds its title texts; a value the server left out becomes
 * empty text, so callers need no check beforehand.
 */
#include "contract.h"

#include "result_json.h"

std::optional<Contract> Contract::fromJson(const nlohmann::json &element)
{
    if (!element.is_object())
        return std::nullopt;
    Contract row;
    std::optional<QString> customer; // read for its type only
    // One field of the wrong type rejects the whole row, customer included; an absent or null
    // field does not.
    if (!resultjson::readInteger(element, "contractID", row.contractID)
        || !resultjson::readText(element, "applicant", row.applicant)
        || !resultjson::readText(element, "customer", customer)
        || !resultjson::readText(element, "customerid", row.customerid)
        || !resultjson::readText(element, "vehicle", row.vehicle)
        || !resultjson::readText(element, "path", row.path))
        return std::nullopt;
    return row;
}

QString Contract::rowTitle() const
{
    return customerid.value_or(QString()) + QStringLiteral(" - ")
        + (contractID ? QString::number(*contractID) : QString());
}

QString Contract::rowSubtitle() const
{
    return applicant.value_or(QString()) + QLatin1Char('\n') + vehicle.value_or(QString());
}

// With customerid "A1", contractID 7 and applicant "Ana" this gives "A1 - 7[Ana]".
QString Contract::documentTitle() const
{
    return rowTitle() + QLatin1Char('[') + applicant.value_or(QString()) + QLatin1Char(']');
}
