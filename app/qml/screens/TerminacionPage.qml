import QtQuick
import Contratos

// Termination contract search (contract type "2").
ContractSearchView {
    id: page
    objectName: "terminacionPage"
    property var resultLogin

    searchState: TerminationWidgetState {
        objectName: "terminationState"
        resultLogin: page.resultLogin
    }
}
