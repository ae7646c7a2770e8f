import QtQuick
import Contratos

// Adhesion contract search (contract type "1").
ContractSearchView {
    id: page
    objectName: "adhesionPage"
    property var resultLogin
    Accessible.name: "Contratos de adhesión"

    searchState: AdhesionWidgetState {
        objectName: "adhesionState"
        resultLogin: page.resultLogin
    }
}
