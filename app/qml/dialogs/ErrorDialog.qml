import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material

// The dismissible error box: title, plain-text body, one icon-only button.
Dialog {
    id: dialog
    objectName: "errorDialog"

    property int dialogId: 0
    property string text
    property bool closedByStack: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 360)
    modal: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    // The keyboard lands on its one button.
    focus: true
    onOpened: closeButton.forceActiveFocus()

    contentItem: Label {
        objectName: "errorDialogText"
        text: dialog.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        Button {
            id: closeButton
            objectName: "errorDialogButton"
            Accessible.name: "Cerrar"
            flat: true
            contentItem: MaterialIcon { name: "error" }
            onClicked: MessageBox.closeDialog(dialog.dialogId)
        }
    }

    // A tap outside or Escape closes the box: take it off the dialog stack.
    onAboutToHide: if (!closedByStack) MessageBox.closeDialog(dialogId)
}
