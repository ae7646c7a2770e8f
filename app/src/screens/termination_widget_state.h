#pragma once
// State of the termination contract search screen (contract type "2").

#include "contract_search_state.h"

class TerminationWidgetState : public ContractSearchState
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit TerminationWidgetState(QObject *parent = nullptr);
};
