import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The document viewer: title bar with back and share, a progress indicator until the document
// is loaded, then the pages with a page indicator and the page navigation buttons.
Page {
    id: root
    objectName: "pdfScreen"
    Accessible.name: title

    property string documentUrl

    // The keyboard (and a screen reader) lands on the viewer's first control when it opens;
    // going back returns the focus to the row that opened it (KeyboardNavigation).
    StackView.onActivated: backButton.forceActiveFocus(Qt.OtherFocusReason)

    // Back (Escape, the platform's back key) leaves the viewer while it is the screen on top and
    // no popup is open (an open popup takes Back for itself).
    Shortcut {
        sequences: ["Esc", "Back"]
        enabled: root.StackView.status === StackView.Active && MessageBox.depth === 0
                 && !DesktopShareSheet.open && !jumpPopup.visible
        onActivated: Navigator.back()
    }

    // Keys of the pages, while nothing is open over them: Page Up and Page Down, Home and End move
    // between pages; Ctrl+plus and Ctrl+minus change the magnification by one wheel step, Ctrl+0
    // fits the width again.
    component ViewerKey: Shortcut {
        enabled: root.StackView.status === StackView.Active && MessageBox.depth === 0
                 && !DesktopShareSheet.open && !jumpPopup.visible && pdfState.pageCount > 0
    }
    ViewerKey { sequences: [StandardKey.MoveToPreviousPage]; onActivated: pageView.goToPage(pageView.currentPage - 1) }
    ViewerKey { sequences: [StandardKey.MoveToNextPage]; onActivated: pageView.goToPage(pageView.currentPage + 1) }
    ViewerKey { sequences: ["Home", "Ctrl+Home"]; onActivated: pageView.goToPage(0) }
    ViewerKey { sequences: ["End", "Ctrl+End"]; onActivated: pageView.goToPage(pdfState.pageCount - 1) }
    // Plus is Shift+= on many layouts: Ctrl+=, Ctrl+Shift+= and the keypad's plus all magnify.
    ViewerKey { sequences: ["Ctrl++", "Ctrl+Shift++", "Ctrl+="]; onActivated: pdfState.zoomByWheel(1) }
    ViewerKey { sequences: ["Ctrl+-", "Ctrl+_"]; onActivated: pdfState.zoomByWheel(-1) }
    ViewerKey { sequence: "Ctrl+0"; onActivated: pdfState.fitWidth() }

    PDFScreenState {
        id: pdfState
        objectName: "pdfState"
        documentUrl: root.documentUrl
        title: root.title
    }

    header: ToolBar {
        background: Rectangle { color: Material.color(Material.Green) }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                id: backButton
                objectName: "pdfBack"
                Accessible.name: "Volver"
                contentItem: MaterialIcon { name: "arrow_back"; color: "white" }
                onClicked: Navigator.back()
            }
            Label {
                objectName: "pdfTitle"
                text: pdfState.title
                font.pixelSize: 12
                color: "white"
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "shareButton"
                Accessible.name: "Compartir"
                contentItem: MaterialIcon { name: "share"; color: "white" }
                onClicked: pdfState.shareFile()
            }
        }
    }

    Label {
        objectName: "pdfFailure"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        visible: pdfState.failureText !== ""
        text: pdfState.failureText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    BusyIndicator {
        objectName: "pdfLoading"
        Accessible.name: "Cargando documento"
        anchors.centerIn: parent
        running: pdfState.isLoading
        visible: pdfState.isLoading
    }

    Item {
        anchors.fill: parent
        visible: !pdfState.isLoading && pdfState.failureText === ""

        // Pages one under the other at the width of the screen.
        // Pinch or Ctrl+wheel magnifies, the pages then pan both ways; a double tap fits the
        // width again.
        ListView {
            id: pageView
            objectName: "pdfPageView"
            anchors.fill: parent
            clip: true
            spacing: 8
            model: pdfState.pageCount
            contentWidth: width * pdfState.zoom
            flickableDirection: Flickable.HorizontalAndVerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            // While two fingers pinch, the view does not take them over for a flick.
            interactive: !pinch.active

            PinchHandler {
                id: pinch
                target: null
                property real startZoom: 1
                onActiveChanged: if (active) startZoom = pdfState.zoom
                onActiveScaleChanged: if (active) pdfState.zoom = startZoom * activeScale
            }
            WheelHandler {
                objectName: "pdfWheelZoom"
                target: null
                acceptedModifiers: Qt.ControlModifier
                onWheel: (event) => pdfState.zoomByWheel(event.angleDelta.y / 120)
            }
            TapHandler {
                onDoubleTapped: pdfState.fitWidth()
            }
            // The page the user looks at: the one asked for, or the one a scroll stopped on.
            property int currentPage: 0

            function goToPage(page) {
                currentPage = Math.max(0, Math.min(page, pdfState.pageCount - 1))
                positionViewAtIndex(currentPage, ListView.Beginning)
            }
            onMovementEnded: {
                const page = indexAt(width / 2, contentY + height / 2)
                if (page >= 0)
                    currentPage = page
            }

            delegate: PdfPageItem {
                required property int index
                document: pdfState.document
                page: index
                width: ListView.view.width * pdfState.zoom
                height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : width
            }
        }

        Label {
            objectName: "pageIndicator"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            padding: 6
            text: (pageView.currentPage + 1) + " / " + pdfState.pageCount
            Accessible.name: "Página " + (pageView.currentPage + 1) + " de " + pdfState.pageCount
            color: "white"
            background: Rectangle { color: "#99000000"; radius: 4 }
        }

        Pane {
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottomMargin: 8
            padding: 2
            Material.elevation: 4

            component NavButton: ToolButton {
                property string iconName
                property string tip
                property string spokenName
                Accessible.name: spokenName
                contentItem: MaterialIcon { name: parent.iconName }
                ToolTip.visible: hovered || pressed
                ToolTip.delay: 300
                ToolTip.text: tip
            }

            Row {
                NavButton {
                    objectName: "pageFirst"; iconName: "first_page"; tip: "First"; spokenName: "Primera página"
                    enabled: pageView.currentPage > 0
                    onClicked: pageView.goToPage(0)
                }
                NavButton {
                    objectName: "pagePrevious"; iconName: "chevron_left"; tip: "Previous"; spokenName: "Página anterior"
                    enabled: pageView.currentPage > 0
                    onClicked: pageView.goToPage(pageView.currentPage - 1)
                }
                NavButton {
                    objectName: "pageNext"; iconName: "chevron_right"; tip: "Next"; spokenName: "Página siguiente"
                    enabled: pageView.currentPage < pdfState.pageCount - 1
                    onClicked: pageView.goToPage(pageView.currentPage + 1)
                }
                NavButton {
                    objectName: "pageLast"; iconName: "last_page"; tip: "Last"; spokenName: "Última página"
                    enabled: pageView.currentPage < pdfState.pageCount - 1
                    onClicked: pageView.goToPage(pdfState.pageCount - 1)
                }
                NavButton {
                    objectName: "pageJump"; iconName: "more_horiz"; tip: "Jump"; spokenName: "Ir a la página"
                    onClicked: jumpPopup.open()
                }
            }
        }

        Popup {
            id: jumpPopup
            objectName: "pageJumpPopup"
            anchors.centerIn: parent
            modal: true
            focus: true
            onOpened: jumpTo.forceActiveFocus()
            // The page typed so far counts, also before the field has taken it as its value.
            function jump() {
                pageView.goToPage(jumpTo.valueFromText(jumpTo.contentItem.text, jumpTo.locale) - 1)
                jumpPopup.close()
            }
            RowLayout {
                SpinBox {
                    id: jumpTo
                    objectName: "pageJumpSpin"
                    from: 1
                    to: Math.max(1, pdfState.pageCount)
                    value: pageView.currentPage + 1
                    editable: true
                    Accessible.name: "Número de página"
                    // The style's field, named too: the focus is in it while the user types.
                    contentItem: TextInput {
                        text: jumpTo.displayText
                        font: jumpTo.font
                        color: jumpTo.Material.foreground
                        selectionColor: jumpTo.Material.textSelectionColor
                        selectedTextColor: jumpTo.Material.foreground
                        horizontalAlignment: Qt.AlignHCenter
                        verticalAlignment: Qt.AlignVCenter
                        readOnly: !jumpTo.editable
                        validator: jumpTo.validator
                        inputMethodHints: Qt.ImhDigitsOnly
                        Accessible.name: "Número de página"
                    }
                    Keys.onReturnPressed: jumpPopup.jump()
                    Keys.onEnterPressed: jumpPopup.jump()
                }
                Button {
                    id: jumpGo
                    objectName: "pageJumpGo"
                    Accessible.name: "Ir"
                    flat: true
                    contentItem: MaterialIcon { name: "check" }
                    onClicked: jumpPopup.jump()
                }
            }
        }
    }
}
