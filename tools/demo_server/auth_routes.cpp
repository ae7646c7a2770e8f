#include "demo_server.h"
#include "routes.h"

#include <nlohmann/json.hpp>

#include <string>

namespace {

struct SampleUser
{
    int id;
    const char *username;
    const char *password;
    const char *name;
    const char *lastname;
};

// Sample accounts of the demo server (demo/demo is the one printed by `make run`).
const SampleUser kUsers[] = {
    {1, "demo", "demo", "Demo", "Usuario"},
    {17, "mgarcia", "garcia2021", "María", "García Pérez"},
    {42, "josé", "piña", "José", "Núñez"},
};

nlohmann::json userObject(const SampleUser &user)
{
    return {{"Usersystemid", user.id},
            {"Name", user.name},
            {"Password", nullptr},
            {"Identitynumber", "0912345678"},
            {"Ballot", nullptr},
            {"Title", "Ing."},
            {"Address", "Av. 9 de Octubre"},
            {"Telephone", "042000000"},
            {"Mail", "demo@example.com"},
            {"Movil", "0990000000"},
            {"Cityid", 1},
            {"Customerid", 0},
            {"Username", user.username},
            {"Lastname", user.lastname},
            {"Profileid", 2},
            {"Profiletype", 1},
            {"Totalaccess", 10},
            {"Status", true},
            {"Createuserid", 1},
            {"Updateuserid", 1},
            {"Cityagencyid", 3},
            {"CityRestricted", false}};
}

DemoResponse login(const DemoRequest &request)
{
    const nlohmann::json body = nlohmann::json::parse(request.body.constBegin(), request.body.constEnd(), nullptr,
                                                      false);
    if (!body.is_object() || !body.contains("username") || !body.contains("password") || !body["username"].is_string()
        || !body["password"].is_string())
        return DemoResponse::json(400, R"({"result":0,"data":null,"message":"Solicitud invalida"})");
    const std::string &username = body["username"].get_ref<const std::string &>();
    const std::string &password = body["password"].get_ref<const std::string &>();
    for (const SampleUser &user : kUsers) {
        if (username == user.username && password == user.password) {
            const nlohmann::json answer = {{"result", 1}, {"data", userObject(user)}, {"message", "OK"}};
            return DemoResponse::json(200, QByteArray::fromStdString(answer.dump()));
        }
    }
    return DemoResponse::json(200, R"({"result":0,"data":{},"message":"Usuario o clave incorrectos"})");
}

} // namespace

void registerAuthRoutes(DemoServer &server)
{
    server.addRoute("POST", QStringLiteral("/api/Auth/Login"), login);
}
