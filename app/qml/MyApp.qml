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
        initialItem: splashScreen
    }

    // One screen per destination of the navigator.
    Component {
        id: splashScreen
        SplashScreen {}
    }
    Component {
        id: loginScreen
        LoginPage {}
    }
    Component {
        id: homeScreen
        Home {}
    }
    Component {
        id: viewerScreen
        PdfScreen {}
    }

    Connections {
        target: Navigator
        // Everything below is removed too: going back never returns to a replaced screen.
        function onSplashRequested() {
            navigator.replace(null, splashScreen, {}, StackView.Immediate)
        }
        function onLoginRequested() {
            navigator.replace(null, loginScreen, {}, StackView.Immediate)
        }
        function onHomeRequested(login) {
            navigator.replace(null, homeScreen, {resultLogin: login}, StackView.Immediate)
        }
        function onViewerRequested(documentUrl, title) {
            navigator.push(viewerScreen, {documentUrl: documentUrl, title: title}, StackView.Immediate)
        }
        function onBackRequested() {
            if (navigator.depth > 1)
                navigator.pop(StackView.Immediate)
        }
    }

    DialogHost {
        anchors.fill: parent
    }

    ShareSheet {}

    FocusFrame {
        focusItem: window.activeFocusItem
    }

    // The window comes back with the size and position it had when the app last ran.
    WindowPlacement {
        window: window
    }
}
