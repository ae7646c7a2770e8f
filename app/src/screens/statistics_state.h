#pragma once

#include "ordinal_sales.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// State of the statistics screen: a placeholder chart of fixed sample numbers.
class StatisticsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString seriesId READ seriesId CONSTANT)
    Q_PROPERTY(QStringList years READ years CONSTANT)
    Q_PROPERTY(QVariantList sales READ sales CONSTANT)
    Q_PROPERTY(bool animate READ animate CONSTANT)
    // The chart read aloud: "2014: 5, 2015: 25, ...".
    Q_PROPERTY(QString spokenSummary READ spokenSummary CONSTANT)

public:
    explicit StatisticsState(QObject *parent = nullptr);

    static QList<OrdinalSales> createSampleData();

    QString seriesId() const { return QStringLiteral("Contracts"); }
    QStringList years() const;
    QVariantList sales() const;
    bool animate() const { return true; }
    QString spokenSummary() const;
};
