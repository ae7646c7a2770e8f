import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material

// The home shell: title bar with the user's login name, a body per tab, the bottom tab bar and
// the drawer with the sign-out entry.
Page {
    id: root
    objectName: "homePage"
    Accessible.name: homeState.title

    property var resultLogin

    // The tab whose screen the body shows. It follows homeState.currentIndex, but a search screen
    // is told first that it is about to be discarded (see ContractSearchView.discard).
    property int shownIndex: 0
    function discardBody() {
        if (body.item && typeof body.item.discard === "function")
            body.item.discard()
    }
    StackView.onRemoved: discardBody()
    Connections {
        target: Qt.application
        function onAboutToQuit() { root.discardBody() }
    }

    // Tab follows the reading order: title bar, the tab's screen, tab bar.
    Component.onCompleted: {
        KeyboardNavigation.placeBefore(header, contentItem)
        KeyboardNavigation.placeAfter(footer, contentItem)
    }

    // Alt+1, Alt+2 and Alt+3 select the tabs (the convention of desktop tab bars on Linux and
    // Windows), while the home shell is the screen on top and nothing is open over it.
    Repeater {
        model: 3
        Item {
            required property int index
            Shortcut {
                sequence: "Alt+" + (index + 1)
                enabled: root.StackView.status === StackView.Active && MessageBox.depth === 0
                         && !drawer.visible && !confirmation.visible && !DesktopShareSheet.open
                onActivated: {
                    homeState.currentIndex = index
                    tabs.itemAt(index).forceActiveFocus(Qt.ShortcutFocusReason)
                }
            }
        }
    }

    HomeState {
        id: homeState
        objectName: "homeState"
        resultLogin: root.resultLogin
        onConfirmationOpenChanged: confirmationOpen ? confirmation.open() : confirmation.close()
        onCurrentIndexChanged: {
            root.discardBody()
            root.shownIndex = currentIndex
        }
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
                id: menuButton
                objectName: "menuButton"
                Accessible.name: "Menú"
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
        sourceComponent: root.shownIndex === 0 ? adhesionTab
                       : root.shownIndex === 1 ? terminationTab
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
                Accessible.name: modelData.text
                contentItem: Column {
                    MaterialIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: modelData.icon
                        color: parent.parent.checked ? Material.accentColor : Material.foreground
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.text
                        Accessible.ignored: true // the tab's name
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
        // The keyboard lands on the sign-out entry; Escape closes the drawer.
        focus: true
        // A screen reader announces it by this name (the popup's own item carries it in Qt 6.4).
        Component.onCompleted: contentItem.parent.Accessible.name = "Menú"
        onOpened: drawerList.itemAtIndex(1).item.forceActiveFocus()
        width: Math.min(root.width * 0.75, 300)
        // Swiping it open works only while the home shell is the screen on top (not over the viewer).
        interactive: root.StackView.status === StackView.Active
        height: root.height + (root.header ? root.header.height : 0) + (root.footer ? root.footer.height : 0)

        ListView {
            id: drawerList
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
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Cerrar Sesion"
                contentItem: Row {
                    Label {
                        Accessible.ignored: true // the entry's name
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
        focus: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        onAboutToHide: homeState.returnToPage()
        // The buttons are found through the button box: an id would make the dialog build its
        // parts in another order, which Qt 6.4 answers with a binding loop on its height.
        onOpened: {
            for (let i = 0; i < footer.count; ++i) {
                if (footer.itemAt(i).objectName === "cancelSignOut")
                    footer.itemAt(i).forceActiveFocus()
            }
        }

        contentItem: Label {
            objectName: "signOutText"
            text: "Seguro de cerrar la sesión actual?. Tendrá que ingresar nuevamente con el usuario asignado."
            wrapMode: Text.Wrap
        }

        footer: DialogButtonBox {
            // The safe answer has the focus: Enter or Space cancels.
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
