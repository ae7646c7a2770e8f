import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material

// The modal progress dialog: no title, no actions, not closable by the user.
Dialog {
    id: dialog
    objectName: "progressDialog"

    property int dialogId: 0
    property string text
    property bool closedByStack: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose

    Row {
        spacing: 5
        BusyIndicator {
            running: true
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            objectName: "progressDialogText"
            text: dialog.text
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
