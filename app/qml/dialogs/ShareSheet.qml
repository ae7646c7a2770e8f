import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material

// The desktop's share sheet: the three ways a desktop passes a document on. The choices and
// the file copy are DesktopShareSheet's; this view only shows them.
Dialog {
    id: sheet
    objectName: "shareSheet"

    parent: Overlay.overlay
    anchors.centerIn: parent
    focus: true
    onOpened: firstChoice.forceActiveFocus()
    width: Math.min(parent.width - 48, 360)
    modal: true
    title: "Compartir " + DesktopShareSheet.fileName
    // The style's title, as plain text: the file name comes from the server.
    header: Label {
        text: sheet.title
        textFormat: Text.PlainText
        elide: Label.ElideRight
        font.bold: true
        font.pixelSize: 16
        padding: 24
        bottomPadding: 0
        background: Rectangle { radius: 2; color: sheet.Material.dialogColor }
    }
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    Connections {
        target: DesktopShareSheet
        function onOpenChanged() {
            if (DesktopShareSheet.open)
                sheet.open()
            else
                sheet.close()
        }
    }
    // Closed by a tap outside or by Back: nothing is shared.
    onAboutToHide: if (DesktopShareSheet.open) DesktopShareSheet.dismiss()

    component Choice: ItemDelegate {
        property string iconName
        width: parent.width
        focusPolicy: Qt.StrongFocus
        contentItem: Row {
            spacing: 16
            MaterialIcon { name: parent.parent.iconName; anchors.verticalCenter: parent.verticalCenter }
            Label {
                text: parent.parent.text
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    contentItem: Column {
        Choice {
            id: firstChoice
            objectName: "shareEmail" // the keyboard lands on the first way
            iconName: "email"
            text: "Enviar por correo"
            onClicked: DesktopShareSheet.sendByEmail()
        }
        Choice {
            objectName: "shareOpenWith"
            iconName: "open_in_new"
            text: "Abrir con otra aplicación"
            onClicked: DesktopShareSheet.openWith()
        }
        Choice {
            objectName: "shareSaveCopy"
            iconName: "save_alt"
            text: "Guardar una copia"
            onClicked: DesktopShareSheet.chooseCopyTarget()
        }
    }
}
