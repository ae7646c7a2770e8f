#include "option_list_model.h"

QVariant OptionListModel::data(const QModelIndex &index, int role) const
{
    const Option *option = index.isValid() ? at(index.row()) : nullptr;
    if (!option)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case DescriptionRole:
        return option->description.value_or(QString());
    case OptionIdRole:
        return option->optionid ? QVariant(*option->optionid) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> OptionListModel::roleNames() const
{
    return {{OptionIdRole, "optionid"}, {DescriptionRole, "description"}};
}
