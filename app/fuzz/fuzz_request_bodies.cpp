// The request bodies built from what the user typed and what the server sent: every text reads
// back unchanged from the compact UTF-8 JSON, in the fixed key order, whatever it holds.

#include "fuzz_support.h"

#include "login_exchange.h"
#include "option_parm.h"
#include "result_contract.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>

namespace {

// What a text becomes on the wire: itself, or with each lone surrogate replaced when the text is
// not well-formed UTF-16.
QString onTheWire(const QString &text)
{
    return QString::fromUtf8(text.toUtf8());
}

void checkBody(const QByteArray &body, std::initializer_list<std::pair<const char *, QString>> members)
{
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, false);
    FUZZ_CHECK(!parsed.is_discarded() && parsed.is_object());
    FUZZ_CHECK(parsed.size() == members.size());
    auto it = parsed.begin();
    for (const auto &[key, text] : members) {
        FUZZ_CHECK(it.key() == key && it.value().is_string());
        const std::string &utf8 = it.value().get_ref<const std::string &>();
        FUZZ_CHECK(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())) == onTheWire(text));
        ++it;
    }
    // Compact: the body is exactly what a compact writer makes of its own content.
    const std::string compact = parsed.dump();
    FUZZ_CHECK(QByteArray::fromStdString(compact) == body);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QString> t = fuzzsupport::textsOf(data, size, 6);

    checkBody(LoginExchange::requestBody(t[0], t[1]), {{"username", t[0]}, {"password", t[1]}});

    const OptionParm parm{t[0], t[1], t[2]};
    checkBody(parm.toJsonBody(), {{"option", t[0]}, {"userid", t[1]}, {"value1", t[2]}});

    const ContractSearchRequest search{t[0], t[1], t[2], t[3], t[4], t[5]};
    checkBody(search.toJsonBody(),
              {{"typeContract", t[0]},
               {"userid", t[1]},
               {"customerid", t[2]},
               {"agencyid", t[3]},
               {"formatid", t[4]},
               {"cedula", t[5]}});
    return 0;
}
