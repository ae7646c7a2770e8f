#include "contract.h"

#include "json_fields.h"

#include <cstring>

Contract::Contract(std::optional<qint64> contractID, const std::optional<QString> &applicant,
                   const std::optional<QString> &customerid, const std::optional<QString> &vehicle,
                   const std::optional<QString> &path)
    : m_contractID(contractID)
{
    const std::optional<QString> *fields[FieldCount] = {&applicant, &customerid, &vehicle, &path};
    QByteArray utf8[FieldCount];
    Utf8Texts texts;
    for (int i = 0; i < FieldCount; ++i) {
        if (*fields[i]) {
            utf8[i] = (*fields[i])->toUtf8();
            texts[i] = std::string_view(utf8[i].constData(), size_t(utf8[i].size()));
        }
    }
    m_texts = pack(texts);
}

std::optional<Contract> Contract::fromJson(const nlohmann::json &element)
{
    if (!element.is_object())
        return std::nullopt;
    Contract row;
    Utf8Texts texts;
    std::optional<std::string_view> customer; // read for its type only
    if (!JsonFields::readInteger(element, "contractID", row.m_contractID)
        || !JsonFields::readUtf8(element, "applicant", texts[Applicant])
        || !JsonFields::readUtf8(element, "customer", customer)
        || !JsonFields::readUtf8(element, "customerid", texts[Customerid])
        || !JsonFields::readUtf8(element, "vehicle", texts[Vehicle])
        || !JsonFields::readUtf8(element, "path", texts[Path]))
        return std::nullopt;
    row.m_texts = pack(texts);
    return row;
}

QByteArray Contract::pack(const Utf8Texts &texts)
{
    qsizetype size = 0;
    bool any = false;
    for (const auto &text : texts) {
        size += qsizetype(sizeof(quint32)) + (text ? qsizetype(text->size()) : 0);
        any = any || text.has_value();
    }
    if (!any)
        return {};
    QByteArray block;
    block.reserve(size);
    for (const auto &text : texts) {
        const quint32 length = text ? quint32(text->size()) : kAbsent;
        block.append(reinterpret_cast<const char *>(&length), sizeof length);
        if (text)
            block.append(text->data(), qsizetype(text->size()));
    }
    return block;
}

std::optional<QString> Contract::text(Field field) const
{
    if (m_texts.isEmpty())
        return std::nullopt;
    const char *at = m_texts.constData();
    for (int i = 0;; ++i) {
        quint32 length;
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        if (i == field)
            return length == kAbsent ? std::nullopt : std::optional<QString>(QString::fromUtf8(at, qsizetype(length)));
        if (length != kAbsent)
            at += length;
    }
}

QString Contract::rowTitle() const
{
    return customerid().value_or(QString()) + QStringLiteral(" - ")
        + (m_contractID ? QString::number(*m_contractID) : QString());
}

QString Contract::rowSubtitle() const
{
    return applicant().value_or(QString()) + QLatin1Char('\n') + vehicle().value_or(QString());
}

QString Contract::rowSpokenText() const
{
    QString sentence = QStringLiteral("Contrato");
    if (m_contractID)
        sentence += QLatin1Char(' ') + QString::number(*m_contractID);
    const auto add = [&sentence](const QString &what, const std::optional<QString> &value) {
        if (value && !value->trimmed().isEmpty())
            sentence += QStringLiteral(", ") + what + QLatin1Char(' ') + *value;
    };
    add(QStringLiteral("cliente"), customerid());
    add(QStringLiteral("solicitante"), applicant());
    add(QStringLiteral("vehículo"), vehicle());
    return sentence;
}

QString Contract::documentTitle() const
{
    return rowTitle() + QLatin1Char('[') + applicant().value_or(QString()) + QLatin1Char(']');
}
