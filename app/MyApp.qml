import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material

// The app frame: the window, the navigation stack and the dialog layer above it.
ApplicationWindow {
    id: window
    objectName: "appWindow"
    title: "Material App"
    width: 420
    height: 800
    visible: true
    // The toolkit's default light theme; the login form sets its own dark theme.
    Material.theme: Material.Light
    locale: Qt.locale("en_US")

    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        // A plain relative name: the compiled binding hands a url value over as something the
        // stack does not take for an initial item, and the stack stayed empty.
        initialItem: "SplashScreen.qml"

        function screenUrl(screen) {
            return Qt.resolvedUrl(screen + ".qml")
        }
    }

    Component {
        id: splashComponent
        SplashScreen {}
    }

    Connections {
        target: Navigator
        function onReplaceRequested(screen, properties) {
            // Everything below is removed too: going back never returns to a replaced screen.
            navigator.replace(null, navigator.screenUrl(screen), properties)
        }
        function onPushRequested(screen, properties) {
            navigator.push(navigator.screenUrl(screen), properties)
        }
        function onPopRequested() {
            if (navigator.depth > 1)
                navigator.pop()
        }
    }

    DialogHost {
        anchors.fill: parent
    }
}
