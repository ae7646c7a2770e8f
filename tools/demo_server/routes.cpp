#include "routes.h"

void registerDemoRoutes(DemoServer &server)
{
    registerAuthRoutes(server);
    registerContractRoutes(server);
}
