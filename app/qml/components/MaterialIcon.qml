import QtQuick
import Contratos

// A Material Design icon by name, drawn with the icon font.
Text {
    property string name
    property real size: 24

    text: MaterialIcons.glyph(name)
    font.family: MaterialIcons.fontFamily
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
