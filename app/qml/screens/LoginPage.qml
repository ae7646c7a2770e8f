import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material

// The login screen: bouncing logo, user and password fields, icon-only login button.
Page {
    id: root
    objectName: "loginPage"
    Accessible.name: "Inicio de sesión"

    property real iconAnimation: 0

    // Typing goes to the user name from the moment the screen shows.
    StackView.onActivated: userLogin.field.forceActiveFocus()

    LoginPageState {
        id: loginState
    }

    // Runs once per showing: the logo grows to 100 x 100 with a bounce at the end.
    NumberAnimation on iconAnimation {
        from: 0
        to: 1
        duration: 500
        easing.type: Easing.OutBounce
    }

    background: Rectangle {
        color: "#C8E6C9"
    }

    // The form scrolls when it does not fit, above all when the on-screen keyboard covers the
    // lower part of the window; otherwise it sits in the middle.
    Flickable {
        id: scroller
        objectName: "loginScroller"
        anchors.fill: parent
        anchors.bottomMargin: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
        contentHeight: Math.max(height, form.height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: form
            y: (scroller.contentHeight - height) / 2
            width: scroller.width

            Image {
                objectName: "loginLogo"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 100 * root.iconAnimation
                height: 100 * root.iconAnimation
                source: "qrc:/qt/qml/Contratos/assets/Logo.png"
                fillMode: Image.PreserveAspectFit
            }

            Column {
                width: parent.width
                Material.theme: Material.Dark
                Material.primary: Material.Teal
                Material.accent: Material.Teal

                Item { width: 1; height: 10 }

                LoginField {
                    id: userLogin
                    width: parent.width
                    label: "Ingrese usuario"
                    field.objectName: "userField"
                    onTextChanged: loginState.userName = text
                    onAccepted: loginState.doLogin()
                }
                Item { width: 1; height: 12 }
                LoginField {
                    width: parent.width
                    label: "Ingrese contraseña"
                    hidden: true
                    field.objectName: "passwordField"
                    onTextChanged: loginState.password = text
                    onAccepted: loginState.doLogin()
                }

                Item { width: 1; height: 40 }

                Button {
                    objectName: "loginButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    // The visible button, not only its touch area, is at least 100 x 40: the Material
                    // style draws the background inset by its vertical insets.
                    implicitWidth: 100
                    implicitHeight: 48 + topInset + bottomInset
                    topInset: 6
                    bottomInset: 6
                    Material.background: "#43A047"
                    Material.elevation: 2
                    Accessible.name: "Ingresar"
                    contentItem: MaterialIcon {
                        name: "login"
                        size: 30
                        color: "white"
                    }
                    onClicked: loginState.doLogin()
                }
            }
        }
    }
}
