// The login reply: the body of a status-200 answer classified by the login exchange, checked
// against a plain reading of the login answer rules; the accepted user's id text.

#include "fuzz_support.h"
#include "json_model.h"

#include "login_exchange.h"

using jsonmodel::Kind;
using Outcome = LoginExchange::Outcome;

namespace {

struct UserKey
{
    const char *name;
    Kind kind;
};

const UserKey kUserKeys[] = {
    {"Usersystemid", Kind::Integer},
    {"Name", Kind::Text},
    {"Password", Kind::Text},
    {"Identitynumber", Kind::Text},
    {"Ballot", Kind::Text},
    {"Title", Kind::Text},
    {"Address", Kind::Text},
    {"Telephone", Kind::Text},
    {"Mail", Kind::Text},
    {"Movil", Kind::Text},
    {"Cityid", Kind::Integer},
    {"Customerid", Kind::Integer},
    {"Username", Kind::Text},
    {"Lastname", Kind::Text},
    {"Profileid", Kind::Integer},
    {"Profiletype", Kind::Integer},
    {"Totalaccess", Kind::Integer},
    {"Status", Kind::Boolean},
    {"Createuserid", Kind::Integer},
    {"Updateuserid", Kind::Integer},
    {"Cityagencyid", Kind::Integer},
    {"CityRestricted", Kind::Boolean},
};

Outcome expectedOutcome(const nlohmann::json &answer)
{
    if (answer.is_discarded())
        return Outcome::ConnectionFailure; // not JSON text
    if (!answer.is_object() || !jsonmodel::fits(answer, "result", Kind::Integer)
        || !jsonmodel::fits(answer, "message", Kind::Text))
        return Outcome::Undecodable;
    if (!answer.contains("data") || !answer["data"].is_object())
        return Outcome::Undecodable;
    const nlohmann::json &user = answer["data"];
    for (const UserKey &key : kUserKeys) {
        if (!jsonmodel::fits(user, key.name, key.kind))
            return Outcome::Undecodable;
    }
    if (jsonmodel::integerAt(answer, "result") != 1)
        return Outcome::CredentialsRefused;
    // Every request names the user by the id: an accepted user must carry it. A name field
    // without value (null or absent) is kept as the empty text.
    if (!jsonmodel::present(user, "Usersystemid"))
        return Outcome::Undecodable;
    return Outcome::Accepted;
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
    ResultLogin result;
    const Outcome outcome = LoginExchange::classify(true, 200, body, &result);
    const nlohmann::json answer = jsonmodel::parse(body);
    FUZZ_CHECK(outcome == expectedOutcome(answer));

    // Whatever the body, another status is a refusal by the server and no answer a failure.
    FUZZ_CHECK(LoginExchange::classify(true, 500, body, nullptr) == Outcome::RejectedByServer);
    FUZZ_CHECK(LoginExchange::classify(false, 0, body, nullptr) == Outcome::ConnectionFailure);

    if (outcome != Outcome::Accepted)
        return 0;
    const nlohmann::json &user = answer["data"];
    FUZZ_CHECK(result.isAccepted() && result.result() == 1);
    FUZZ_CHECK(result.data().usersystemid() == jsonmodel::integerAt(user, "Usersystemid"));
    FUZZ_CHECK(result.data().name() == jsonmodel::textAt(user, "Name").value_or(QString()));
    FUZZ_CHECK(result.data().username() == jsonmodel::textAt(user, "Username").value_or(QString()));
    FUZZ_CHECK(result.data().lastname() == jsonmodel::textAt(user, "Lastname").value_or(QString()));
    FUZZ_CHECK(result.message() == jsonmodel::textAt(answer, "message").value_or(QString()));
    // The id every request carries is the decimal text of the number, and reads back as it.
    bool ok = false;
    FUZZ_CHECK(result.data().userId().toLongLong(&ok) == result.data().usersystemid() && ok);
    return 0;
}
