// An option-list answer (formats, customers, agencies): the body of a status-200 answer decoded
// the way a selector's list is filled, checked against a plain reading of the rules; the texts
// the selector shows; the agency request built from a decoded customer.

#include "fuzz_support.h"
#include "json_model.h"

#include "option_list_model.h"
#include "option_parm.h"
#include "result_options.h"

using jsonmodel::Kind;

namespace {

bool optionFits(const nlohmann::json &element)
{
    return element.is_object() && jsonmodel::fits(element, "optionid", Kind::Integer)
        && jsonmodel::fits(element, "description", Kind::Text)
        && jsonmodel::fits(element, "descriptionshort", Kind::Text);
}

// The elements the list must hold, and whether the whole answer decoded.
ResultOptions::Decoded expectedList(const nlohmann::json &answer)
{
    ResultOptions::Decoded expected;
    if (answer.is_discarded() || !answer.is_object())
        return expected;
    if (!jsonmodel::fits(answer, "result", Kind::Integer) || !jsonmodel::fits(answer, "message", Kind::Text))
        return expected;
    if (!answer.contains("data") || !answer["data"].is_array() || answer["data"].empty()
        || !optionFits(answer["data"][0]))
        return expected;
    if (jsonmodel::integerAt(answer, "result") != 1)
        return expected;
    for (const nlohmann::json &element : answer["data"]) {
        if (!optionFits(element))
            return expected;
        expected.options.append({jsonmodel::integerAt(element, "optionid"), jsonmodel::textAt(element, "description")});
    }
    expected.complete = true;
    return expected;
}

void checkSelector(const QList<Option> &options)
{
    OptionListModel model;
    model.replace(options);
    FUZZ_CHECK(model.rowCount() == options.size());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const Option &option = options.at(row);
        FUZZ_CHECK(model.data(index, Qt::DisplayRole).toString() == option.description.value_or(QString()));
        const QVariant id = model.data(index, OptionListModel::OptionIdRole);
        FUZZ_CHECK(id.isValid() == option.optionid.has_value());
        FUZZ_CHECK(!option.optionid || id.toLongLong() == *option.optionid);
    }
    FUZZ_CHECK(!model.at(-1) && !model.at(model.count()));
}

// The agency request of a customer carries its id as decimal text, and the body reads back.
void checkAgencyRequest(const Option &customer)
{
    const OptionParm parm{QStringLiteral("3"), QStringLiteral("17"), customer.idText()};
    const nlohmann::ordered_json body = nlohmann::ordered_json::parse(parm.toJsonBody());
    FUZZ_CHECK(body.size() == 3 && body.begin().key() == "option");
    const std::string value1 = body.at("value1").get<std::string>();
    FUZZ_CHECK(QString::fromStdString(value1) == customer.idText());
    FUZZ_CHECK(!customer.optionid || QString::fromStdString(value1).toLongLong() == *customer.optionid);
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
    const ResultOptions::Decoded decoded = ResultOptions::decodeAnswer(body);
    const ResultOptions::Decoded expected = expectedList(jsonmodel::parse(body));
    FUZZ_CHECK(decoded.complete == expected.complete);
    FUZZ_CHECK(decoded.options == expected.options);
    checkSelector(decoded.options);
    if (!decoded.options.isEmpty())
        checkAgencyRequest(decoded.options.front());
    return 0;
}
