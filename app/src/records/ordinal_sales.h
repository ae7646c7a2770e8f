#pragma once

#include <QString>

// One bar of the statistics chart.
struct OrdinalSales
{
    QString year;
    int sales;
};
