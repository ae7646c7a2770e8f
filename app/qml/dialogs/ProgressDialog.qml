import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material

// The modal progress dialog: no title, no actions. Back (Escape, the platform's back key) gives
// up the exchange it stands for.
Dialog {
    id: dialog
    objectName: "progressDialog"

    property int dialogId: 0
    property string text
    property bool closedByStack: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape
    // It takes the focus, so Escape reaches it; its content has the focus inside it, so a screen
    // reader announces what it waits for.
    focus: true
    // The dialog is named after what it waits for (the popup's own item carries it in Qt 6.4).
    function nameItself() {
        contentItem.parent.Accessible.name = text
    }
    Component.onCompleted: nameItself()
    onTextChanged: nameItself()

    Row {
        focus: true
        Accessible.role: Accessible.AlertMessage
        Accessible.name: dialog.text
        spacing: 5
        BusyIndicator {
            Accessible.ignored: true // the dialog says what it waits for
            running: true
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            objectName: "progressDialogText"
            Accessible.ignored: true // the content's name
            text: dialog.text
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    onAboutToHide: if (!closedByStack) MessageBox.cancelProgress(dialogId)
}
