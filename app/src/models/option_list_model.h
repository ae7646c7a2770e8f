#pragma once
// An option list (formats, customers or agencies) as a model for a selector. The list is
// replaced as a whole, never patched.

#include "option.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

class OptionListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a contract search screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { OptionIdRole = Qt::UserRole + 1, DescriptionRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Option> &options() const { return m_options; }
    void replace(QList<Option> options);
    int count() const { return int(m_options.size()); }

    // The entry at `position`, or nullptr when the position is outside the list.
    const Option *at(qint64 position) const;

signals:
    void countChanged();

private:
    QList<Option> m_options;
};
