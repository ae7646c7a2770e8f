import QtQuick
import Contratos

// Termination contract search (contract type "2").
ContractSearchView {
    id: page
    objectName: "terminacionPage"
    property var resultLogin
    Accessible.name: "Contratos de terminación"

    searchState: TerminationWidgetState {
        objectName: "terminationState"
        resultLogin: page.resultLogin
    }
}
