#pragma once
// What every list model of the app shows QML besides its rows: the number of rows, with a
// signal when it changes. Qt's meta-object system cannot carry a template, so this part stays
// a plain class and RecordListModel adds the rows of one record type on top.

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class ListModelBase : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int count() const;

signals:
    void countChanged();
};
