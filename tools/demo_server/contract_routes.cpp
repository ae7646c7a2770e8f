// Options, contract search and document endpoints of the demo server.

#include "demo_contracts.h"
#include "demo_server.h"
#include "routes.h"

#include <nlohmann/json.hpp>

namespace {

QString textOf(const nlohmann::json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

nlohmann::json optionJson(const DemoOption &option)
{
    return {{"optionid", option.optionid},
            {"description", option.description.toStdString()},
            {"descriptionshort", option.descriptionshort.toStdString()}};
}

DemoResponse envelope(int result, const nlohmann::json &data, const char *message)
{
    const nlohmann::ordered_json answer{{"result", result}, {"data", data}, {"message", message}};
    return DemoResponse::json(200, QByteArray::fromStdString(answer.dump()));
}

std::optional<nlohmann::json> jsonBody(const DemoRequest &request)
{
    nlohmann::json body = nlohmann::json::parse(request.body.cbegin(), request.body.cend(), nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    return body;
}

DemoResponse options(const DemoRequest &request)
{
    const auto body = jsonBody(request);
    if (!body)
        return DemoResponse::json(400, R"({"result":0,"data":[],"message":"Solicitud inválida"})");
    const QString option = textOf(*body, "option");
    nlohmann::json data = nlohmann::json::array();
    if (option == QLatin1String("1")) {
        for (const DemoOption &format : DemoContracts::formats())
            data.push_back(optionJson(format));
    } else if (option == QLatin1String("2")) {
        for (const DemoOption &customer : DemoContracts::customers())
            data.push_back(optionJson(customer));
    } else if (option == QLatin1String("3")) {
        const QString customer = textOf(*body, "value1");
        for (const DemoAgency &agency : DemoContracts::agencies())
            if (QString::number(agency.customerId) == customer)
                data.push_back(optionJson(agency.option));
    }
    if (data.empty())
        return envelope(0, data, "Sin datos");
    return envelope(1, data, "OK");
}

DemoResponse contracts(const DemoRequest &request)
{
    const auto body = jsonBody(request);
    if (!body)
        return DemoResponse::json(400, R"({"result":0,"data":[],"message":"Solicitud inválida"})");
    const QList<DemoContract> found = DemoContracts::search(textOf(*body, "typeContract"), textOf(*body, "customerid"),
                                                            textOf(*body, "agencyid"), textOf(*body, "formatid"),
                                                            textOf(*body, "cedula"));
    nlohmann::json data = nlohmann::json::array();
    for (const DemoContract &c : found) {
        data.push_back({{"contractID", c.contractID},
                        {"applicant", c.applicant.toStdString()},
                        {"customer", DemoContracts::customerName(c.customerId).toStdString()},
                        {"customerid", QString::number(c.customerId).toStdString()},
                        {"vehicle", c.vehicle.toStdString()},
                        {"path", c.path.toStdString()}});
    }
    return envelope(1, data, found.isEmpty() ? "Sin resultados" : "OK");
}

// The app asks for "/" + the document path with backslashes between its parts.
DemoResponse documentAt(const DemoRequest &request)
{
    if (request.method != "GET")
        return DemoResponse::notFound();
    QString path = request.path.mid(1);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QByteArray pdf = DemoContracts::document(path);
    if (pdf.isEmpty())
        return DemoResponse::notFound();
    return DemoResponse::bytes(200, "application/pdf", pdf);
}

} // namespace

void registerContractRoutes(DemoServer &server)
{
    server.addRoute("POST", QStringLiteral("/api/Options/GetValue"), options);
    server.addRoute("POST", QStringLiteral("/api/ContratosAdh/GetContracts"), contracts);
    // Every other path may be a document; unknown ones still get 404.
    server.addPrefixRoute(QByteArray(), QStringLiteral("/"), documentAt);
}
