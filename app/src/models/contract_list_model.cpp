#include "contract_list_model.h"

int ContractListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ContractListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_contracts.size())
        return {};
    switch (role) {
    case TitleRole:
        return titleAt(index.row());
    case SubtitleRole:
        return subtitleAt(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> ContractListModel::roleNames() const
{
    return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}};
}

void ContractListModel::replace(QList<Contract> contracts)
{
    beginResetModel();
    m_contracts = std::move(contracts);
    endResetModel();
    emit countChanged();
}

QString ContractListModel::titleAt(int row) const
{
    return row >= 0 && row < m_contracts.size() ? m_contracts.at(row).rowTitle() : QString();
}

QString ContractListModel::subtitleAt(int row) const
{
    return row >= 0 && row < m_contracts.size() ? m_contracts.at(row).rowSubtitle() : QString();
}
