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

    // Enter or Return in the field.
    signal accepted()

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
        // The label is a floating one: inside the field while it is empty, above the typed text
        // (still green, still at 25) once there is any.
        Label {
            id: caption
            objectName: root.field.objectName + "Label"
            anchors.left: input.left
            anchors.leftMargin: input.leftPadding
            y: input.text.length > 0 ? 0 : (parent.height - height) / 2
            text: root.label
            textFormat: Text.PlainText
            color: "#4CAF50"
            font.pixelSize: 25
            // Read as the field's name, not as a text of its own.
            Accessible.ignored: true
        }
        TextField {
            id: input
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 2
            topPadding: 0
            bottomPadding: 4
            color: "#4CAF50"
            font.pixelSize: 22
            echoMode: root.hidden ? TextInput.Password : TextInput.Normal
            inputMethodHints: root.hidden ? Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                          : Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            background: null
            // Named after its label (a password field through labelText: see AccessibleItem).
            Accessible.name: root.label
            readonly property string labelText: root.label
            Keys.onReturnPressed: root.accepted()
            Keys.onEnterPressed: root.accepted()
        }
    }
}
