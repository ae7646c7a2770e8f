#pragma once
// A list model over records of one type, replaced as a whole and never patched. A concrete model
// derives from RecordListModel<Record> and adds only its roles and `data`.
//
// This layer adds no meta-object, so to moc and the QML type registrar a concrete model is a
// ListModelBase. They cannot resolve a template base, and a model declared with one would be
// described to QML tools without its base (no `count`, not a list model); so a concrete model
// names ListModelBase as its base when Q_MOC_RUN is set.

#include "list_model_base.h"

#include <QList>

template<typename Record>
class RecordListModel : public ListModelBase
{
public:
    using ListModelBase::ListModelBase;

    int rowCount(const QModelIndex &parent = {}) const final { return parent.isValid() ? 0 : int(m_rows.size()); }

    const QList<Record> &rows() const { return m_rows; }

    // The record at `position`, or nullptr when the position is outside the list.
    const Record *at(qint64 position) const
    {
        if (position < 0 || position >= m_rows.size())
            return nullptr;
        return &m_rows.at(qsizetype(position));
    }

    void replace(QList<Record> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        emit countChanged();
    }

private:
    QList<Record> m_rows;
};
