#pragma once
// One row of a contract search answer.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

struct Contract
{
    std::optional<qint64> contractID;
    std::optional<QString> applicant;
    std::optional<QString> customerid;
    std::optional<QString> vehicle;
    std::optional<QString> path;

    // Fails (nullopt) when the element is not an object, "contractID" is not an integer, or
    // "applicant", "customer", "customerid", "vehicle" or "path" is not a text.
    static std::optional<Contract> fromJson(const nlohmann::json &element);

    // Fields without a value show as empty text.
    QString rowTitle() const;    // customerid " - " contractID
    QString rowSubtitle() const; // applicant, line break, vehicle
    QString documentTitle() const; // customerid " - " contractID "[" applicant "]"

    bool operator==(const Contract &) const = default;
};
