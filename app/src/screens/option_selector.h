#pragma once
// One selector of a contract search screen: its option list, the position chosen in it, the
// position it shows and the exchange that loads it. It sits with the screen states rather than
// with the list models because it is a piece of a screen's state: it talks to the server and
// hands its failures to the screen, where a list model only holds rows.

#include "option_list_model.h"
#include "option_parm.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class OptionSelector : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a contract search screen")
    Q_PROPERTY(OptionListModel *options READ options CONSTANT)
    Q_PROPERTY(qint64 chosenPosition READ chosenPosition NOTIFY selectionChanged)
    Q_PROPERTY(int shownPosition READ shownPosition NOTIFY selectionChanged)

public:
    // `errorText` names this list in the error box of a load answered with an error status.
    OptionSelector(const QString &errorText, QObject *parent);

    OptionListModel *options() { return &m_options; }

    // The chosen position is set only by a choice and kept when the list is reloaded, so it may
    // lie outside the list: after a reload with fewer entries, or before any entry came.
    qint64 chosenPosition() const { return m_chosenPosition; }
    // What the selector shows: the chosen position, or -1 (nothing) when it is outside the list.
    int shownPosition() const;
    // Decimal text of the optionid at the chosen position; empty when there is no entry there.
    QString chosenId() const;

    // A choice in the selector: sets the position, then announces it with `chosen` even when it
    // is the position already chosen, so the screen reloads what depends on it.
    Q_INVOKABLE void choose(qint64 position);
    // Puts an empty list in place.
    void clear();
    // One options exchange. Whatever the answer, it replaces the list: when two loads overlap,
    // the answer that arrives last decides it. An answer with an error status is reported with
    // `loadFailed`; a load that gets no answer at all ends silently with an empty list.
    void load(const OptionParm &parm);

signals:
    void selectionChanged();
    void chosen();
    void loadFailed(const QString &errorText);

private:
    QString m_errorText;
    OptionListModel m_options;
    qint64 m_chosenPosition = 0;
};
