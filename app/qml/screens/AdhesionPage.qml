import QtQuick
import Contratos

// Adhesion contract search (contract type "1").
ContractSearchView {
    id: page
    objectName: "adhesionPage"
    property var resultLogin

    searchState: AdhesionWidgetState {
        objectName: "adhesionState"
        resultLogin: page.resultLogin
    }
}
