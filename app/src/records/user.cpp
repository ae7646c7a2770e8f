#include "user.h"

#include "json_fields.h"

User::User(std::optional<qint64> usersystemid, std::optional<QString> name, std::optional<QString> username,
           std::optional<QString> lastname)
    : m_usersystemid(usersystemid),
      m_name(std::move(name)),
      m_username(std::move(username)),
      m_lastname(std::move(lastname))
{}

std::optional<User> User::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;

    enum class Kind { Integer, Text, Boolean };
    struct Key
    {
        const char *name;
        Kind kind;
    };
    // Read in this order; only Usersystemid, Name, Username and Lastname are kept.
    static const Key keys[] = {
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
    for (const Key &key : keys) {
        std::optional<qint64> integer;
        std::optional<QString> text;
        std::optional<bool> boolean;
        const bool ok = key.kind == Kind::Integer ? JsonFields::readInteger(object, key.name, integer)
            : key.kind == Kind::Text              ? JsonFields::readText(object, key.name, text)
                                                  : JsonFields::readBoolean(object, key.name, boolean);
        if (!ok)
            return std::nullopt;
    }

    std::optional<qint64> id;
    std::optional<QString> name, username, lastname;
    JsonFields::readInteger(object, "Usersystemid", id);
    JsonFields::readText(object, "Name", name);
    JsonFields::readText(object, "Username", username);
    JsonFields::readText(object, "Lastname", lastname);
    return User(id, name, username, lastname);
}
