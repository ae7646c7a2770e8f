#pragma once

#include <QByteArray>
#include <QString>

// Body of a contract search.
struct ContractSearchRequest
{
    QString typeContract;
    QString userid;
    QString customerid;
    QString agencyid;
    QString formatid;
    QString cedula;

    // Compact UTF-8 JSON body, keys in the order typeContract, userid, customerid, agencyid,
    // formatid, cedula.
    QByteArray toJsonBody() const;
};
