#pragma once

class DemoServer;

// Every endpoint group of the demo server registers itself here (routes.cpp).
void registerDemoRoutes(DemoServer &server);

// Endpoint groups, one source file each.
void registerAuthRoutes(DemoServer &server);     // auth_routes.cpp: /api/Auth/Login
void registerContractRoutes(DemoServer &server); // contract_routes.cpp: options, contract search, documents
