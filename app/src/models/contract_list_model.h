#pragma once
// The rows of the last contract search, for a ListView that builds delegates only for the
// rows on screen.

#include "contract.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

class ContractListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a contract search screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Contract> &contracts() const { return m_contracts; }
    void replace(QList<Contract> contracts);
    int count() const { return int(m_contracts.size()); }

    Q_INVOKABLE QString titleAt(int row) const;
    Q_INVOKABLE QString subtitleAt(int row) const;

signals:
    void countChanged();

private:
    QList<Contract> m_contracts;
};
