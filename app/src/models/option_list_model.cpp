#include "option_list_model.h"

int OptionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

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

void OptionListModel::replace(QList<Option> options)
{
    beginResetModel();
    m_options = std::move(options);
    endResetModel();
    emit countChanged();
}

const Option *OptionListModel::at(qint64 position) const
{
    if (position < 0 || position >= m_options.size())
        return nullptr;
    return &m_options.at(qsizetype(position));
}
