#include "contract.h"

#include "json_fields.h"

std::optional<Contract> Contract::fromJson(const nlohmann::json &element)
{
    if (!element.is_object())
        return std::nullopt;
    Contract row;
    std::optional<QString> customer; // read for its type only
    if (!JsonFields::readInteger(element, "contractID", row.contractID)
        || !JsonFields::readText(element, "applicant", row.applicant)
        || !JsonFields::readText(element, "customer", customer)
        || !JsonFields::readText(element, "customerid", row.customerid)
        || !JsonFields::readText(element, "vehicle", row.vehicle)
        || !JsonFields::readText(element, "path", row.path))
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

QString Contract::documentTitle() const
{
    return rowTitle() + QLatin1Char('[') + applicant.value_or(QString()) + QLatin1Char(']');
}
