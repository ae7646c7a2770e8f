import QtQuick
import Contratos
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The contract search screen: filter form, result list and refresh button. The state object
// (adhesion or termination) carries every list, position and routine; this view only binds.
Page {
    id: root

    required property ContractSearchState searchState

    // Called just before the screen is discarded (another tab, sign-out): the selectors let go of
    // their lists while the whole screen is still there. Qt 6.4 crashes when an assistive tool
    // listens for state changes and a selector whose list had been opened is destroyed with its
    // entries: the entries' "hidden" notices reach an entry that is already gone.
    property bool discarded: false
    function discard() {
        discarded = true
    }

    component Selector: RowLayout {
        id: field
        property string iconName
        // What the list is, for a screen reader: on screen the icon alone tells it.
        property string spokenName
        required property OptionSelector selector
        property alias combo: box

        Layout.fillWidth: true
        Layout.topMargin: 10
        spacing: 8

        MaterialIcon { name: field.iconName; Layout.preferredWidth: 28 }
        ComboBox {
            id: box
            Layout.fillWidth: true
            Accessible.name: field.spokenName
            model: root.discarded ? null : field.selector.options
            textRole: "description"
            currentIndex: field.selector.shownPosition
            // An empty selector cannot be opened.
            enabled: count > 0
            font.pixelSize: 14
            displayText: currentIndex >= 0 ? currentText : ""
            delegate: ItemDelegate {
                id: entry
                required property string description
                required property int index
                width: box.width
                text: description
                font.pixelSize: 14
                highlighted: box.highlightedIndex === index
                // The server's descriptions are shown as they are: no markup, no fetched images.
                contentItem: Label {
                    objectName: "optionText"
                    text: entry.text
                    font: entry.font
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
            }
            onActivated: (position) => field.selector.choose(position)
        }
    }

    // One scroller for the whole screen: the filter form scrolls away with the rows above it, so
    // every control is reachable in a short landscape window as in a tall one, and only the rows
    // on screen get a delegate.
    ListView {
        id: results
        objectName: "resultList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.searchState.currentDataContracts
        ScrollBar.vertical: ScrollBar { Accessible.name: "Resultados" }
        Accessible.name: "Resultados"
        // The refresh button floats over the lower edge: a row the keyboard moves to stays above it.
        property real focusClearance: refreshButton.height + 8

        // The rows are one stop of Tab, at the row that had the focus last (the first after a new
        // search); the arrow keys, Home and End move between rows. The row is tracked here rather
        // than as the list's current index, which would scroll the list on its own and put the
        // row under the refresh button.
        property int focusedRow: 0
        readonly property int tabRow: focusedRow < count ? focusedRow : 0
        onCountChanged: if (count === 0) focusedRow = 0
        function focusRow(row) {
            if (row < 0 || row >= count)
                return
            positionViewAtIndex(row, ListView.Contain) // creates the row when it is far off
            // The row becomes the Tab stop as it takes the focus (onActiveFocusChanged), once the
            // row before has let go of it.
            itemAtIndex(row).forceActiveFocus(Qt.TabFocusReason)
        }

        header: Item {
            width: results.width
            height: form.implicitHeight + 8

            ColumnLayout {
                id: form
                x: 12
                width: parent.width - 24
                spacing: 0

                Selector {
                    objectName: "formatSelector"
                    spokenName: "Formato"
                    combo.objectName: "formatCombo"
                    iconName: "account_tree"
                    selector: root.searchState.formatSelector
                }
                Selector {
                    objectName: "customerSelector"
                    spokenName: "Cliente"
                    combo.objectName: "customerCombo"
                    iconName: "person"
                    selector: root.searchState.customerSelector
                }
                Selector {
                    objectName: "agencySelector"
                    spokenName: "Agencia"
                    combo.objectName: "agencyCombo"
                    iconName: "access_time_filled"
                    selector: root.searchState.agencySelector
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    spacing: 8
                    MaterialIcon { name: "access_time_filled"; Layout.preferredWidth: 28 }
                    TextField {
                        id: cedulaField
                        objectName: "cedulaField"
                        Layout.fillWidth: true
                        placeholderText: "Cédula/Nombre/Razón Social/Chasis"
                        Accessible.name: placeholderText
                        text: root.searchState.cedulaController
                        onTextEdited: root.searchState.cedulaController = text
                        inputMethodHints: Qt.ImhNoPredictiveText
                        rightPadding: clearButton.width + 4
                        ToolButton {
                            id: clearButton
                            objectName: "cedulaClear"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            // Tab reaches it after the field; a click leaves the focus in the field.
                            focusPolicy: Qt.TabFocus
                            Accessible.name: "Borrar texto"
                            contentItem: MaterialIcon { name: "clear"; size: 20 }
                            onClicked: root.searchState.clearCedula()
                        }
                    }
                }

                Button {
                    objectName: "searchButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.minimumWidth: 100
                    Layout.minimumHeight: 40
                    Accessible.name: "Buscar"
                    contentItem: MaterialIcon { name: "find_in_page"; size: 30 }
                    onClicked: root.searchState.LoadContractsForChange()
                }
            }
        }
        // Room below the last row, so the refresh button never hides it.
        footer: Item {
            width: results.width
            height: refreshButton.height + 8
        }

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string title
            required property string subtitle
            required property string spokenText
            objectName: "contractRow_" + index
            width: ListView.view.width
            Accessible.name: spokenText
            focusPolicy: index === results.tabRow ? Qt.StrongFocus : Qt.ClickFocus
            onActiveFocusChanged: if (activeFocus) results.focusedRow = index
            Keys.onUpPressed: results.focusRow(index - 1)
            Keys.onDownPressed: results.focusRow(index + 1)
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                    results.focusRow(event.key === Qt.Key_Home ? 0 : results.count - 1)
                    event.accepted = true
                }
            }
            onClicked: root.searchState.openContractDocument(index)
            contentItem: RowLayout {
                spacing: 12
                RoundedImage {
                    source: "qrc:/qt/qml/Contratos/assets/Logo.png"
                    radius: 4
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "rowTitle"
                        Accessible.ignored: true // part of the row's sentence
                        text: row.title
                        font.pixelSize: 10
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "rowSubtitle"
                        Accessible.ignored: true
                        text: row.subtitle
                        font.pixelSize: 11
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        color: Material.secondaryTextColor
                    }
                }
                MaterialIcon { name: "chevron_right"; size: 10 }
            }
            Rectangle {
                visible: row.index < results.count - 1
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Material.dividerColor
            }
        }
    }

    RoundButton {
        id: refreshButton
        objectName: "refreshButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        Accessible.name: "Actualizar"
        contentItem: MaterialIcon { name: "refresh" }
        onClicked: root.searchState.LoadContractsForChange()
    }
}
