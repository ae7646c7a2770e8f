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

    // Back (Escape, the platform's back key) leaves the viewer while it is the screen on top and
    // no popup is open (an open popup takes Back for itself).
    Shortcut {
        sequences: ["Esc", "Back"]
        enabled: root.StackView.status === StackView.Active && MessageBox.depth === 0
                 && !DesktopShareSheet.open && !jumpPopup.visible && !printJob.running
        // The find field closes first; then the viewer is left.
        onActivated: findBar.visible ? root.closeFind() : Navigator.back()
    }

    // The find field: opens under the title bar with what it had, selected for typing over.
    property bool findOpen: false
    function openFind() {
        findOpen = true
        findModel.text = findField.text
        findField.forceActiveFocus()
        findField.selectAll()
    }
    function closeFind() {
        findOpen = false
        findModel.text = ""
        pageView.forceActiveFocus()
    }

    // Keys of the pages, while nothing is open over them: Page Up and Page Down, Home and End move
    // between pages; Ctrl+plus and Ctrl+minus change the magnification by one wheel step, Ctrl+0
    // fits the width again.
    component ViewerKey: Shortcut {
        enabled: root.StackView.status === StackView.Active && MessageBox.depth === 0
                 && !DesktopShareSheet.open && !jumpPopup.visible && !printJob.running && pdfState.pageCount > 0
    }
    ViewerKey { sequences: [StandardKey.MoveToPreviousPage]; onActivated: pageView.goToPage(pageView.currentPage - 1) }
    ViewerKey { sequences: [StandardKey.MoveToNextPage]; onActivated: pageView.goToPage(pageView.currentPage + 1) }
    ViewerKey { sequences: ["Home", "Ctrl+Home"]; onActivated: pageView.goToPage(0) }
    ViewerKey { sequences: ["End", "Ctrl+End"]; onActivated: pageView.goToPage(pdfState.pageCount - 1) }
    // Plus is Shift+= on many layouts: Ctrl+=, Ctrl+Shift+= and the keypad's plus all magnify.
    ViewerKey { sequences: ["Ctrl++", "Ctrl+Shift++", "Ctrl+="]; onActivated: pdfState.zoomByWheel(1) }
    ViewerKey { sequences: ["Ctrl+-", "Ctrl+_"]; onActivated: pdfState.zoomByWheel(-1) }
    ViewerKey { sequence: "Ctrl+0"; onActivated: pdfState.fitWidth() }
    // Find (Ctrl+F, F3 and Shift+F3 between the matches), copy (Ctrl+A selects the page's text,
    // Ctrl+C copies it; a focused text field keeps both for itself), turn (Ctrl+R), print (Ctrl+P).
    ViewerKey { sequences: [StandardKey.Find]; onActivated: root.openFind() }
    ViewerKey { sequences: [StandardKey.FindNext, "Ctrl+G"]; enabled: findBar.visible; onActivated: findModel.next() }
    ViewerKey { sequences: [StandardKey.FindPrevious, "Ctrl+Shift+G"]; enabled: findBar.visible; onActivated: findModel.previous() }
    ViewerKey { sequences: [StandardKey.SelectAll]; onActivated: textSelection.selectAll(pageView.currentPage) }
    ViewerKey { sequences: [StandardKey.Copy]; onActivated: textSelection.copy() }
    ViewerKey { sequence: "Ctrl+R"; onActivated: pdfState.rotate() }
    ViewerKey { sequences: [StandardKey.Print]; enabled: printJob.available; onActivated: printJob.openDialog(pageView.currentPage) }

    PDFScreenState {
        id: pdfState
        objectName: "pdfState"
        documentUrl: root.documentUrl
        title: root.title
    }

    // A turn changes every page's height: the page the user was on stays the one shown.
    Connections {
        target: pdfState
        function onQuarterTurnsChanged() { Qt.callLater(pageView.goToPage, pageView.currentPage) }
    }

    PdfFindModel {
        id: findModel
        objectName: "findModel"
        document: pdfState.document
        startPage: pageView.currentPage
        // The page view follows the current match.
        onCurrentMatchMoved: if (currentPage >= 0) pageView.showMatch(currentPage, currentRect)
    }
    PdfTextSelection {
        id: textSelection
        objectName: "textSelection"
        document: pdfState.document
    }
    PdfPrintJob {
        id: printJob
        objectName: "printJob"
        document: pdfState.document
        quarterTurns: pdfState.quarterTurns
        documentName: pdfState.title
    }

    header: Column {
        ToolBar {
            width: parent.width
            background: Rectangle { color: Material.color(Material.Green) }
            RowLayout {
                anchors.fill: parent
                ToolButton {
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
                component TitleAction: ToolButton {
                    property string iconName
                    property string spokenName
                    Accessible.name: spokenName
                    contentItem: MaterialIcon { name: parent.iconName; color: "white" }
                    enabled: pdfState.pageCount > 0
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: spokenName
                }
                TitleAction {
                    objectName: "findButton"; iconName: "search"; spokenName: "Buscar en el documento"
                    onClicked: root.findOpen ? root.closeFind() : root.openFind()
                }
                TitleAction {
                    objectName: "rotateButton"; iconName: "rotate_right"; spokenName: "Girar páginas"
                    onClicked: pdfState.rotate()
                }
                TitleAction {
                    objectName: "printButton"; iconName: "print"; spokenName: "Imprimir"
                    visible: printJob.available
                    enabled: pdfState.pageCount > 0 && !printJob.running
                    onClicked: printJob.openDialog(pageView.currentPage)
                }
                ToolButton {
                    objectName: "shareButton"
                    Accessible.name: "Compartir"
                    contentItem: MaterialIcon { name: "share"; color: "white" }
                    onClicked: pdfState.shareFile()
                }
            }
        }

        // Find in the document: the field, the count, the way between the matches.
        Pane {
            id: findBar
            objectName: "findBar"
            width: parent.width
            visible: root.findOpen
            padding: 4
            Material.elevation: 2
            RowLayout {
                anchors.fill: parent
                TextField {
                    id: findField
                    objectName: "findField"
                    Layout.fillWidth: true
                    placeholderText: "Buscar en el documento"
                    Accessible.name: "Buscar en el documento"
                    Accessible.description: findModel.spokenStatus
                    inputMethodHints: Qt.ImhNoPredictiveText
                    onTextChanged: findModel.text = text
                    Keys.onReturnPressed: (event) => event.modifiers & Qt.ShiftModifier ? findModel.previous() : findModel.next()
                    Keys.onEnterPressed: (event) => event.modifiers & Qt.ShiftModifier ? findModel.previous() : findModel.next()
                }
                Label {
                    objectName: "findStatus"
                    text: findModel.statusText
                    // Read out as it changes: the count and the page of the current match.
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: findModel.spokenStatus
                }
                component FindAction: ToolButton {
                    property string iconName
                    property string spokenName
                    Accessible.name: spokenName
                    contentItem: MaterialIcon { name: parent.iconName }
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: spokenName
                }
                FindAction {
                    objectName: "findPrevious"; iconName: "keyboard_arrow_up"; spokenName: "Resultado anterior"
                    enabled: findModel.count > 0
                    onClicked: findModel.previous()
                }
                FindAction {
                    objectName: "findNext"; iconName: "keyboard_arrow_down"; spokenName: "Resultado siguiente"
                    enabled: findModel.count > 0
                    onClicked: findModel.next()
                }
                FindAction {
                    objectName: "findClose"; iconName: "close"; spokenName: "Cerrar búsqueda"
                    onClicked: root.closeFind()
                }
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
            // While two fingers pinch, or a held finger selects text, the view does not take
            // them over for a flick.
            interactive: !pinch.active && !holdSelecting
            property bool holdSelecting: false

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
            // Scrolls so that the place `rect` (page points) of the page shows, a third down the view.
            function showMatch(page, rect) {
                currentPage = page
                let item = itemAtIndex(page)
                if (!item) {
                    positionViewAtIndex(page, ListView.Beginning)
                    item = itemAtIndex(page)
                }
                if (!item || rect.width <= 0)
                    return
                const place = item.fromPageRect(rect)
                const top = item.y + place.y
                if (top < contentY || top + place.height > contentY + height)
                    contentY = Math.max(originY, Math.min(top - height / 3, originY + contentHeight - height))
                const left = item.x + place.x
                if (left < contentX || left + place.width > contentX + width)
                    contentX = Math.max(originX, Math.min(left - width / 3, originX + contentWidth - width))
            }
            onMovementEnded: {
                const page = indexAt(width / 2, contentY + height / 2)
                if (page >= 0)
                    currentPage = page
            }

            delegate: PdfPageItem {
                id: pageItem
                required property int index
                document: pdfState.document
                page: index
                quarterTurns: pdfState.quarterTurns
                findModel: findModel
                selection: textSelection
                width: ListView.view.width * pdfState.zoom
                height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : width

                // A mouse drag selects text (the wheel and the scroll bars move the pages); on a
                // touch screen a drag moves the pages and a press-and-hold selects the line
                // under the finger.
                DragHandler {
                    target: null
                    acceptedDevices: PointerDevice.Mouse | PointerDevice.Stylus
                    grabPermissions: PointerHandler.CanTakeOverFromAnything
                    dragThreshold: 2
                    onActiveChanged: if (active) pageView.currentPage = pageItem.index
                    onCentroidChanged: if (active)
                        textSelection.select(pageItem.index, pageItem.toPagePoint(centroid.pressPosition),
                                             pageItem.toPagePoint(centroid.position))
                }
                // Press-and-hold: the line under the finger is selected; moving the finger then
                // selects from where it was held to where it is, until it lifts (the pages do
                // not move meanwhile).
                property point holdFrom
                TapHandler {
                    acceptedDevices: PointerDevice.TouchScreen
                    onLongPressed: {
                        pageItem.holdFrom = point.position
                        pageView.holdSelecting = true
                        textSelection.selectLineAt(pageItem.index, pageItem.toPagePoint(point.position))
                    }
                }
                PointHandler {
                    acceptedDevices: PointerDevice.TouchScreen
                    onPointChanged: if (active && pageView.holdSelecting)
                        textSelection.select(pageItem.index, pageItem.toPagePoint(pageItem.holdFrom),
                                             pageItem.toPagePoint(point.position))
                    onActiveChanged: if (!active) pageView.holdSelecting = false
                }
                TapHandler {
                    acceptedDevices: PointerDevice.Mouse
                    onTapped: textSelection.clear()
                }
            }
        }

        // Why a selection took nothing (a scanned page has no text), for a few seconds.
        Label {
            objectName: "selectionNotice"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 72
            width: Math.min(parent.width - 32, implicitWidth)
            visible: textSelection.notice !== "" && noticeTimer.running
            text: textSelection.notice
            wrapMode: Text.Wrap
            padding: 8
            color: "white"
            background: Rectangle { color: "#dd323232"; radius: 4 }
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            Timer { id: noticeTimer; interval: 5000 }
            Connections {
                target: textSelection
                function onNoticeChanged() { if (textSelection.notice !== "") noticeTimer.restart() }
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
    
        // A print under way: its progress and Cancel.
        Popup {
            id: printProgress
            objectName: "printProgress"
            anchors.centerIn: parent
            modal: true
            closePolicy: Popup.NoAutoClose
            visible: printJob.running
            onOpened: printCancel.forceActiveFocus()
            ColumnLayout {
                Accessible.role: Accessible.Dialog
                Accessible.name: printText.text
                Label {
                    id: printText
                    objectName: "printProgressText"
                    text: "Imprimiendo página " + Math.min(printJob.pagesDone + 1, printJob.pagesTotal) + " de " + printJob.pagesTotal
                }
                ProgressBar {
                    Layout.fillWidth: true
                    from: 0
                    to: Math.max(1, printJob.pagesTotal)
                    value: printJob.pagesDone
                    Accessible.name: printText.text
                }
                Button {
                    id: printCancel
                    objectName: "printCancel"
                    Layout.alignment: Qt.AlignRight
                    text: "Cancelar"
                    flat: true
                    onClicked: printJob.cancel()
                }
            }
        }
    }
}
