#include "statistics_state.h"

StatisticsState::StatisticsState(QObject *parent) : QObject(parent)
{}

QList<OrdinalSales> StatisticsState::createSampleData()
{
    return {{QStringLiteral("2014"), 5},
            {QStringLiteral("2015"), 25},
            {QStringLiteral("2016"), 100},
            {QStringLiteral("2017"), 75}};
}

QStringList StatisticsState::years() const
{
    QStringList result;
    for (const OrdinalSales &point : createSampleData())
        result.append(point.year);
    return result;
}

QVariantList StatisticsState::sales() const
{
    QVariantList result;
    for (const OrdinalSales &point : createSampleData())
        result.append(point.sales);
    return result;
}

QString StatisticsState::spokenSummary() const
{
    QStringList points;
    for (const OrdinalSales &point : createSampleData())
        points << point.year + QStringLiteral(": ") + QString::number(point.sales);
    return points.join(QStringLiteral(", "));
}
