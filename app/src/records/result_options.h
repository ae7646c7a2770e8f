#pragma once
// Envelope of an option-list answer and the decoding of a whole answer body into options.

#include "option.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct ResultOptions
{
    std::optional<qint64> result;
    std::optional<QString> message;

    // Reads "result" (integer), decodes and drops the first element of "data", reads "message"
    // (text). Fails when a value has another type or "data" has no first element that is an object.
    static std::optional<ResultOptions> fromJson(const nlohmann::json &answer);

    bool accepted() const { return result && *result == 1; }

    struct Decoded
    {
        QList<Option> options; // the elements decoded before any failure, in answer order
        bool complete = false; // false: not JSON, envelope failed, "result" not 1 or a bad element
    };
    // Decodes the body of a status-200 answer the way the option lists are filled.
    static Decoded decodeAnswer(const QByteArray &body);
};
