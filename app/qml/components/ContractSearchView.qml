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

    component Selector: RowLayout {
        id: field
        property string iconName
        required property OptionSelector selector
        property alias combo: box

        Layout.fillWidth: true
        Layout.topMargin: 10
        spacing: 8

        MaterialIcon { name: field.iconName; Layout.preferredWidth: 28 }
        ComboBox {
            id: box
            Layout.fillWidth: true
            model: field.selector.options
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
        ScrollBar.vertical: ScrollBar {}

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
                    combo.objectName: "formatCombo"
                    iconName: "account_tree"
                    selector: root.searchState.formatSelector
                }
                Selector {
                    objectName: "customerSelector"
                    combo.objectName: "customerCombo"
                    iconName: "person"
                    selector: root.searchState.customerSelector
                }
                Selector {
                    objectName: "agencySelector"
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
                        text: root.searchState.cedulaController
                        onTextEdited: root.searchState.cedulaController = text
                        inputMethodHints: Qt.ImhNoPredictiveText
                        rightPadding: clearButton.width + 4
                        ToolButton {
                            id: clearButton
                            objectName: "cedulaClear"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            focusPolicy: Qt.NoFocus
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
            objectName: "contractRow_" + index
            width: ListView.view.width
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
                        text: row.title
                        font.pixelSize: 10
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "rowSubtitle"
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
        contentItem: MaterialIcon { name: "refresh" }
        onClicked: root.searchState.LoadContractsForChange()
    }
}
