import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material

// One field of the login form: rounded light grey box with a soft green shadow, icon and label.
Item {
    id: root

    property alias field: input
    property alias text: input.text
    property string label
    property bool hidden: false

    height: 70

    Rectangle {
        // shadow
        x: 20
        y: 4
        width: parent.width - 40
        height: parent.height
        radius: 20
        color: "#5081C784"
    }
    Rectangle {
        x: 20
        width: parent.width - 40
        height: parent.height
        radius: 20
        color: "#EEEEEE"

        MaterialIcon {
            id: icon
            name: "people"
            color: "#8BC34A"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        TextField {
            id: input
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: root.label
            placeholderTextColor: "#4CAF50"
            color: "#4CAF50"
            font.pixelSize: 22
            echoMode: root.hidden ? TextInput.Password : TextInput.Normal
            background: null
        }
    }
}
