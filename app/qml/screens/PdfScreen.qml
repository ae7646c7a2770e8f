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

    property string documentUrl

    // Back (Escape, the platform's back key) leaves the viewer while it is the screen on top and
    // no popup is open (an open popup takes Back for itself).
    Shortcut {
        sequences: ["Esc", "Back"]
        enabled: root.StackView.status === StackView.Active && MessageBox.depth === 0
                 && !DesktopShareSheet.open && !jumpPopup.visible
        onActivated: Navigator.back()
    }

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
                objectName: "pdfBack"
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
                contentItem: MaterialIcon { name: parent.iconName }
                ToolTip.visible: hovered || pressed
                ToolTip.delay: 300
                ToolTip.text: tip
            }

            Row {
                NavButton {
                    objectName: "pageFirst"; iconName: "first_page"; tip: "First"
                    enabled: pageView.currentPage > 0
                    onClicked: pageView.goToPage(0)
                }
                NavButton {
                    objectName: "pagePrevious"; iconName: "chevron_left"; tip: "Previous"
                    enabled: pageView.currentPage > 0
                    onClicked: pageView.goToPage(pageView.currentPage - 1)
                }
                NavButton {
                    objectName: "pageNext"; iconName: "chevron_right"; tip: "Next"
                    enabled: pageView.currentPage < pdfState.pageCount - 1
                    onClicked: pageView.goToPage(pageView.currentPage + 1)
                }
                NavButton {
                    objectName: "pageLast"; iconName: "last_page"; tip: "Last"
                    enabled: pageView.currentPage < pdfState.pageCount - 1
                    onClicked: pageView.goToPage(pdfState.pageCount - 1)
                }
                NavButton {
                    objectName: "pageJump"; iconName: "more_horiz"; tip: "Jump"
                    onClicked: jumpPopup.open()
                }
            }
        }

        Popup {
            id: jumpPopup
            objectName: "pageJumpPopup"
            anchors.centerIn: parent
            modal: true
            RowLayout {
                SpinBox {
                    id: jumpTo
                    objectName: "pageJumpSpin"
                    from: 1
                    to: Math.max(1, pdfState.pageCount)
                    value: pageView.currentPage + 1
                    editable: true
                }
                Button {
                    objectName: "pageJumpGo"
                    flat: true
                    contentItem: MaterialIcon { name: "check" }
                    onClicked: {
                        pageView.goToPage(jumpTo.value - 1)
                        jumpPopup.close()
                    }
                }
            }
        }
    }
}
