import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material

// The home shell: title bar with the user's login name, a body per tab, the bottom tab bar and
// the drawer with the sign-out entry.
Page {
    id: root
    objectName: "homePage"

    property var resultLogin

    HomeState {
        id: homeState
        objectName: "homeState"
        resultLogin: root.resultLogin
        onConfirmationOpenChanged: confirmationOpen ? confirmation.open() : confirmation.close()
    }

    // The body of each tab: adhesion search, termination search, statistics.
    Component {
        id: adhesionTab
        AdhesionPage { resultLogin: root.resultLogin }
    }
    Component {
        id: terminationTab
        TerminacionPage { resultLogin: root.resultLogin }
    }
    Component {
        id: statisticsTab
        Statistics {}
    }

    header: ToolBar {
        Material.background: Material.Green
        Row {
            anchors.fill: parent
            ToolButton {
                objectName: "menuButton"
                contentItem: MaterialIcon { name: "menu"; color: "white" }
                onClicked: drawer.open()
            }
            Label {
                objectName: "homeTitle"
                text: homeState.title
                textFormat: Text.PlainText // the user name comes from the server or the store
                font.pixelSize: 18
                color: "white"
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Loader {
        id: body
        objectName: "homeBody"
        anchors.fill: parent
        sourceComponent: homeState.currentIndex === 0 ? adhesionTab
                       : homeState.currentIndex === 1 ? terminationTab
                       : statisticsTab
    }

    footer: TabBar {
        id: tabs
        objectName: "homeTabs"
        Material.accent: Material.Green
        currentIndex: homeState.currentIndex
        onCurrentIndexChanged: homeState.currentIndex = currentIndex

        Repeater {
            model: [
                { objectName: "tabAdhesion", text: "Adhesión", icon: "home" },
                { objectName: "tabTerminacion", text: "Terminación", icon: "access_alarm" },
                { objectName: "tabEstadisticas", text: "Estadisticas", icon: "access_alarm" }
            ]
            TabButton {
                required property var modelData
                objectName: modelData.objectName
                contentItem: Column {
                    MaterialIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: modelData.icon
                        color: parent.parent.checked ? Material.accentColor : Material.foreground
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.text
                        font.pixelSize: 12
                        color: parent.parent.checked ? Material.accentColor : Material.foreground
                    }
                }
            }
        }
    }

    Drawer {
        id: drawer
        objectName: "drawer"
        width: Math.min(root.width * 0.75, 300)
        // Swiping it open works only while the home shell is the screen on top (not over the viewer).
        interactive: root.StackView.status === StackView.Active
        height: root.height + (root.header ? root.header.height : 0) + (root.footer ? root.footer.height : 0)

        ListView {
            anchors.fill: parent
            model: 2
            delegate: Loader {
                required property int index
                width: ListView.view.width
                sourceComponent: index === 0 ? drawerHeader : signOutEntry
            }
        }

        Component {
            id: drawerHeader
            Rectangle {
                height: 160
                color: "#C8E6C9"
                Image {
                    anchors.centerIn: parent
                    width: 100
                    height: 100
                    source: "qrc:/qt/qml/Contratos/assets/Logo.png"
                    fillMode: Image.PreserveAspectFit
                }
            }
        }
        Component {
            id: signOutEntry
            ItemDelegate {
                objectName: "drawerSignOut"
                contentItem: Row {
                    Label {
                        text: "Cerrar Sesion"
                        font.pixelSize: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.parent.availableWidth - signOutIcon.width
                    }
                    MaterialIcon {
                        id: signOutIcon
                        name: "exit_to_app"
                    }
                }
                onClicked: homeState.showAlertDialog()
            }
        }
    }

    Dialog {
        id: confirmation
        objectName: "signOutDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        modal: true
        title: "Cerrar sesión?"
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        onAboutToHide: homeState.returnToPage()

        contentItem: Label {
            objectName: "signOutText"
            text: "Seguro de cerrar la sesión actual?. Tendrá que ingresar nuevamente con el usuario asignado."
            wrapMode: Text.Wrap
        }

        footer: DialogButtonBox {
            Button {
                objectName: "cancelSignOut"
                font.capitalization: Font.MixedCase
                text: "Cancelar"
                flat: true
                onClicked: homeState.returnToPage()
            }
            Button {
                objectName: "confirmSignOut"
                font.capitalization: Font.MixedCase
                text: "Cerrar sesión"
                flat: true
                onClicked: homeState.closeSession()
            }
        }
    }
}
