#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The signed-in user, as decoded from the "data" object of a login answer.
class User
{
    Q_GADGET
    QML_VALUE_TYPE(user)
    Q_PROPERTY(qint64 usersystemid READ usersystemid CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QString lastname READ lastname CONSTANT)
    Q_PROPERTY(QString userId READ userId CONSTANT)

public:
    User() = default;
    User(std::optional<qint64> usersystemid, std::optional<QString> name, std::optional<QString> username,
         std::optional<QString> lastname);

    // Reads every key of the user object for its type; nullopt when one holds another type.
    static std::optional<User> fromJson(const nlohmann::json &object);

    // Missing values read as 0 and the empty text.
    qint64 usersystemid() const { return m_usersystemid.value_or(0); }
    QString name() const { return m_name.value_or(QString()); }
    QString username() const { return m_username.value_or(QString()); }
    QString lastname() const { return m_lastname.value_or(QString()); }

    bool hasUsersystemid() const { return m_usersystemid.has_value(); }
    bool hasName() const { return m_name.has_value(); }
    bool hasUsername() const { return m_username.has_value(); }
    bool hasLastname() const { return m_lastname.has_value(); }

    // The user id sent in request bodies: the decimal text of usersystemid.
    QString userId() const { return QString::number(usersystemid()); }

    bool operator==(const User &) const = default;

private:
    std::optional<qint64> m_usersystemid;
    std::optional<QString> m_name;
    std::optional<QString> m_username;
    std::optional<QString> m_lastname;
};
