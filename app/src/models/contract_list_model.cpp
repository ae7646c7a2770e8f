#include "contract_list_model.h"

QVariant ContractListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !at(index.row()))
        return {};
    switch (role) {
    case TitleRole:
        return titleAt(index.row());
    case SubtitleRole:
        return subtitleAt(index.row());
    case SpokenTextRole:
        return spokenTextAt(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> ContractListModel::roleNames() const
{
    return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}, {SpokenTextRole, "spokenText"}};
}

QString ContractListModel::titleAt(int row) const
{
    const Contract *contract = at(row);
    return contract ? contract->rowTitle() : QString();
}

QString ContractListModel::subtitleAt(int row) const
{
    const Contract *contract = at(row);
    return contract ? contract->rowSubtitle() : QString();
}

QString ContractListModel::spokenTextAt(int row) const
{
    const Contract *contract = at(row);
    return contract ? contract->rowSpokenText() : QString();
}
