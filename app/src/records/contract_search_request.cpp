#include "contract_search_request.h"

#include "json_fields.h"

#include <nlohmann/json.hpp>

QByteArray ContractSearchRequest::toJsonBody() const
{
    nlohmann::ordered_json body;
    body["typeContract"] = typeContract.toStdString();
    body["userid"] = userid.toStdString();
    body["customerid"] = customerid.toStdString();
    body["agencyid"] = agencyid.toStdString();
    body["formatid"] = formatid.toStdString();
    body["cedula"] = cedula.toStdString();
    return JsonFields::compact(body);
}
