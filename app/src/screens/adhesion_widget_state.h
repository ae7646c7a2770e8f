#pragma once
// State of the adhesion contract search screen (contract type "1").

#include "contract_search_state.h"

class AdhesionWidgetState : public ContractSearchState
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AdhesionWidgetState(QObject *parent = nullptr);

    // This screen's own error box: the first text is the title, the second the body.
    Q_INVOKABLE static void doShowError(const QString &title, const QString &body);
};
