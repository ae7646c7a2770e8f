// A contract search answer: the body of a status-200 answer decoded into rows, checked against a
// plain reading of the rules; the texts of each row on the result list, the viewer's title, the
// availability check's progress text, the document address and the name a share writes.

#include "fuzz_support.h"
#include "json_model.h"
#include "name_checks.h"

#include "contract_document.h"
#include "contract_list_model.h"
#include "result_contract.h"

using jsonmodel::Kind;
using Outcome = ResultContract::Outcome;

namespace {

// An element passes only as an object whose six keys all fit their kinds. customer counts too,
// although no row keeps it, because the decoder rejects a row for its type.
bool rowFits(const nlohmann::json &element)
{
    if (!element.is_object() || !jsonmodel::fits(element, "contractID", Kind::Integer))
        return false;
    for (const char *key : {"applicant", "customer", "customerid", "vehicle", "path"}) {
        if (!jsonmodel::fits(element, key, Kind::Text))
            return false;
    }
    return true;
}

// "result" passes as the number 1 or the text "1".
bool resultIsOne(const nlohmann::json &answer)
{
    if (!answer.contains("result"))
        return false;
    const nlohmann::json &result = answer["result"];
    return (result.is_number_integer() && result == 1) || (result.is_string() && result == "1");
}

// Works out the wanted decoding. The result is judged before data, so an object with another
// result is NotAccepted even when data is missing or broken; a body that is no object, or data
// that is no array, keeps the default outcome.
ResultContract expectedRows(const nlohmann::json &answer)
{
    ResultContract expected;
    if (answer.is_discarded() || !answer.is_object())
        return expected;
    if (!resultIsOne(answer)) {
        expected.outcome = Outcome::NotAccepted;
        return expected;
    }
    if (!answer.contains("data") || !answer["data"].is_array())
        return expected;
    expected.outcome = Outcome::Listed;
    for (const nlohmann::json &element : answer["data"]) {
        // Rows before the first bad element stay: with three elements and the second one broken,
        // one row is expected, the outcome is still Listed and complete is not set.
        if (!rowFits(element))
            return expected;
        // The values go in by position, so their order must follow the fields of the row type.
        expected.rows.append({jsonmodel::integerAt(element, "contractID"), jsonmodel::textAt(element, "applicant"),
                              jsonmodel::textAt(element, "customerid"), jsonmodel::textAt(element, "vehicle"),
                              jsonmodel::textAt(element, "path")});
    }
    // An empty data array gets here too: Listed and complete, with no rows.
    expected.complete = true;
    return expected;
}

QString idText(const Contract &row)
{
    return row.contractID() ? QString::number(*row.contractID()) : QString();
}

// Compares the model's texts with ones put together here from the row's fields, so that a change
// in how the app joins them shows up as a failure.
void checkRowTexts(const QList<Contract> &rows)
{
    ContractListModel model;
    model.replace(rows);
    FUZZ_CHECK(model.rowCount() == rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Contract &row = rows.at(i);
        // A customerid "A1" and id 7 give "A1 - 7"; with neither, " - " remains.
        const QString title = row.customerid().value_or(QString()) + QStringLiteral(" - ") + idText(row);
        const QString subtitle = row.applicant().value_or(QString()) + u'\n' + row.vehicle().value_or(QString());
        FUZZ_CHECK(model.data(model.index(i), ContractListModel::TitleRole).toString() == title);
        FUZZ_CHECK(model.data(model.index(i), ContractListModel::SubtitleRole).toString() == subtitle);
        FUZZ_CHECK(model.data(model.index(i), ContractListModel::SpokenTextRole).toString().startsWith(u"Contrato"));
        FUZZ_CHECK(row.documentTitle() == title + u'[' + row.applicant().value_or(QString()) + u']');

        namechecks::checkProgressText(row.applicant().value_or(QString()));
        const QString base = QStringLiteral("http://127.0.0.1");
        const QString address = contractdocument::documentAddress(base, row.path().value_or(QString()));
        namechecks::checkDocumentAddress(base, row.path().value_or(QString()), address);
        namechecks::checkShareName(address);
    }
    // Rows just outside either end, -1 and the row count, must give empty text.
    FUZZ_CHECK(model.titleAt(-1).isEmpty() && model.subtitleAt(int(rows.size())).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = fuzzsupport::bytesOf(data, size);
    // The decoder and the plain reading each start from the raw bytes, so a difference in parsing
    // shows as well.
    const ResultContract decoded = ResultContract::decodeAnswer(body);
    const ResultContract expected = expectedRows(jsonmodel::parse(body));
    FUZZ_CHECK(decoded.outcome == expected.outcome);
    FUZZ_CHECK(decoded.complete == expected.complete);
    FUZZ_CHECK(decoded.rows == expected.rows);
    // Rows kept from an incomplete answer are checked too, since the decoder hands them out.
    checkRowTexts(decoded.rows);
    return 0;
}
