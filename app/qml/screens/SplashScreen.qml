import QtQuick
import Contratos

// The splash screen: picture only; routes after its timer expires.
Item {
    id: root
    objectName: "splashScreen"

    StartState {
        id: splashState
    }

    Component.onCompleted: splashState.startTime()

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#4CAF50" }
            GradientStop { position: 1.0; color: "#8BC34A" }
        }
    }

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: 100
        }
        Image {
            objectName: "splashLogo"
            width: parent.width
            height: 200
            source: "qrc:/qt/qml/Contratos/assets/logooficial.png"
            fillMode: Image.PreserveAspectFit
        }
        Image {
            objectName: "splashLighthouse"
            width: parent.width
            height: Math.min(400, Math.max(0, parent.height - 300))
            source: "qrc:/qt/qml/Contratos/assets/faro-lumar.png"
            fillMode: Image.PreserveAspectFit
        }
    }
}
