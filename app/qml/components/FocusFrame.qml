import QtQuick
import Contratos

// The keyboard focus indicator: a two-tone frame (dark outside, white inside, so it shows on the
// green title bar as on white) drawn inside the bounds of the control that has the keyboard
// focus, and moving with it. It shows while the keyboard is in use (see KeyboardNavigation)
// and only around a control Tab can reach; inside the bounds, so a scrolling area that clips its
// content never cuts it off.
Rectangle {
    id: frame
    objectName: "focusFrame"

    // The window's active focus item.
    required property Item focusItem
    readonly property Item target: KeyboardNavigation.keyboardInUse && focusItem && focusItem.activeFocusOnTab
                                   && focusItem.visible ? focusItem : null

    parent: target
    visible: target !== null
    z: 1000
    // A button's visible box: its insets (the Material style's shadow room) left out.
    x: target && target.leftInset !== undefined ? target.leftInset : 0
    y: target && target.topInset !== undefined ? target.topInset : 0
    width: target ? target.width - x - (target.rightInset !== undefined ? target.rightInset : 0) : 0
    height: target ? target.height - y - (target.bottomInset !== undefined ? target.bottomInset : 0) : 0
    radius: 4
    color: "transparent"
    border.width: 2
    border.color: "#0D47A1"
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 2
        color: "transparent"
        border.width: 1
        border.color: "white"
    }
}
