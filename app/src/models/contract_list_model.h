#pragma once
// The rows of the last contract search, for a ListView that builds delegates only for the
// rows on screen.

#include "contract.h"
#include "record_list_model.h"

#include <QtQml/qqmlregistration.h>

// moc is shown the nearest base with a meta-object (see record_list_model.h).
#ifdef Q_MOC_RUN
class ContractListModel : public ListModelBase
#else
class ContractListModel : public RecordListModel<Contract>
#endif
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a contract search screen")

public:
    // SpokenTextRole: the row as one sentence, the name a screen reader announces.
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, SpokenTextRole };

    using RecordListModel::RecordListModel;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QString titleAt(int row) const;
    Q_INVOKABLE QString subtitleAt(int row) const;
    Q_INVOKABLE QString spokenTextAt(int row) const;
};
