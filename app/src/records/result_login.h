#pragma once

#include "user.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The login form of the server's answer envelope {"result", "data", "message"}.
// Never changed after construction; handed from screen to screen by value.
class ResultLogin
{
    Q_GADGET
    QML_VALUE_TYPE(resultLogin)
    Q_PROPERTY(qint64 result READ result CONSTANT)
    Q_PROPERTY(bool hasResult READ hasResult CONSTANT)
    Q_PROPERTY(User data READ data CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    ResultLogin() = default;
    ResultLogin(std::optional<qint64> result, User data, std::optional<QString> message);

    // nullopt when the object does not decode: "result" not an integer, "message" not a text,
    // "data" absent, null or not a valid user object, or a top level that is not an object.
    static std::optional<ResultLogin> fromJson(const nlohmann::json &object);

    // Accepted means "result" is the integer 1.
    bool isAccepted() const { return m_result == 1; }

    qint64 result() const { return m_result.value_or(0); }
    bool hasResult() const { return m_result.has_value(); }
    const User &data() const { return m_data; }
    QString message() const { return m_message.value_or(QString()); }
    bool hasMessage() const { return m_message.has_value(); }

private:
    std::optional<qint64> m_result;
    User m_data;
    std::optional<QString> m_message;
};

Q_DECLARE_METATYPE(ResultLogin)
