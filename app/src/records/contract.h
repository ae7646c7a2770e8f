#pragma once
// One row of a contract search answer.

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

class Contract
{
public:
    Contract() = default;
    Contract(std::optional<qint64> contractID, const std::optional<QString> &applicant,
             const std::optional<QString> &customerid, const std::optional<QString> &vehicle,
             const std::optional<QString> &path);

    // Fails (nullopt) when the element is not an object, "contractID" is not an integer, or
    // "applicant", "customer", "customerid", "vehicle" or "path" is not a text.
    static std::optional<Contract> fromJson(const nlohmann::json &element);

    std::optional<qint64> contractID() const { return m_contractID; }
    std::optional<QString> applicant() const { return text(Applicant); }
    std::optional<QString> customerid() const { return text(Customerid); }
    std::optional<QString> vehicle() const { return text(Vehicle); }
    std::optional<QString> path() const { return text(Path); }

    // Fields without a value show as empty text.
    QString rowTitle() const;      // customerid " - " contractID
    QString rowSubtitle() const;   // applicant, line break, vehicle
    QString documentTitle() const; // customerid " - " contractID "[" applicant "]"
    // The row read aloud as one sentence: "Contrato 1203, cliente A-7, solicitante ANA PEREZ,
    // vehículo X"; a part without a value is left out.
    QString rowSpokenText() const;

    bool operator==(const Contract &) const = default;

private:
    enum Field { Applicant, Customerid, Vehicle, Path, FieldCount };
    using Utf8Texts = std::optional<std::string_view>[FieldCount];

    // A search lists rows by the ten thousand, and a row is read as text only while it is on
    // screen or tapped: its four texts are kept in one block, in UTF-8 as the answer carried them
    // (one allocation per row, about half the size of four UTF-16 strings). Per field, in Field
    // order: a 4-byte length, kAbsent for a field without a value, then its bytes. A row without
    // any text holds an empty block.
    static constexpr quint32 kAbsent = 0xFFFFFFFF;
    static QByteArray pack(const Utf8Texts &texts);
    std::optional<QString> text(Field field) const;

    std::optional<qint64> m_contractID;
    QByteArray m_texts;
};
