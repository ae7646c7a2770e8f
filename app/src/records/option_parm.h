#pragma once
// Parameters of an option-list request: which list, for which user, with which list parameter.

#include <QByteArray>
#include <QString>

struct OptionParm
{
    QString option = QStringLiteral("1");
    QString userid = QStringLiteral("1");
    QString value1 = QStringLiteral("1");

    // Compact UTF-8 JSON body with the keys in the order option, userid, value1.
    QByteArray toJsonBody() const;
};
