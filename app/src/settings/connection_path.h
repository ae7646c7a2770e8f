#pragma once

#include <QString>

// Endpoint table of the REST server, computed from the address settings at construction.
// Build a fresh one wherever an address is needed; do not keep instances.
class ConnectionPath
{
public:
    ConnectionPath();

    QString loginUrl;
    QString adhesionContractsUrl;
    QString optionsUrl;
};
