#pragma once
// Contract search: request body and decoding of the answer into Contract rows.

#include "contract_search_request.h"

#include "contract.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct ResultContract
{
    enum class Outcome {
        Listed,      // "result" was 1 (number or text): rows holds the decoded rows
        NotAccepted, // any other "result": no rows, nothing to report
        Undecodable, // not JSON, not an object, or an accepted answer without a "data" array
    };

    Outcome outcome = Outcome::Undecodable;
    QList<Contract> rows;  // in answer order; decoding stops at the first row of the wrong shape
    bool complete = false; // every row of "data" was decoded

    // Decodes the body of a status-200 answer.
    static ResultContract decodeAnswer(const QByteArray &body);
};
