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
        // A component, not an address: the compiled binding hands a url over as a value the
        // stack does not take for an initial item.
        initialItem: splashComponent

        // The address as text: the stack does not take a url value for an item.
        function screenUrl(screen) {
            return Qt.resolvedUrl(screen + ".qml").toString()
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
            navigator.replace(null, navigator.screenUrl(screen), properties, StackView.Immediate)
        }
        function onPushRequested(screen, properties) {
            navigator.push(navigator.screenUrl(screen), properties, StackView.Immediate)
        }
        function onPopRequested() {
            if (navigator.depth > 1)
                navigator.pop(StackView.Immediate)
        }
    }

    DialogHost {
        anchors.fill: parent
    }

    ShareSheet {}
}
