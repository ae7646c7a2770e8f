#pragma once
// An option list (formats, customers or agencies) as a model for a selector. The list is
// replaced as a whole, never patched.

#include "option.h"
#include "record_list_model.h"

#include <QtQml/qqmlregistration.h>

// moc is shown the nearest base with a meta-object (see record_list_model.h).
#ifdef Q_MOC_RUN
class OptionListModel : public ListModelBase
#else
class OptionListModel : public RecordListModel<Option>
#endif
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a contract search screen")

public:
    enum Role { OptionIdRole = Qt::UserRole + 1, DescriptionRole };

    using RecordListModel::RecordListModel;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};
