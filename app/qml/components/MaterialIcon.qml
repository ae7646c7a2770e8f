import QtQuick
import Contratos

// A Material Design icon by name, drawn with the icon font. The glyph means nothing read aloud:
// the control that shows the icon carries the spoken name.
Text {
    property string name
    property real size: 24

    text: MaterialIcons.glyph(name)
    font.family: MaterialIcons.fontFamily
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
