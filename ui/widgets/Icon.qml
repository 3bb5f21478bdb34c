// One monochrome line icon, `source` naming an SVG of the icon set, painted in `color`. The SVG
// is rendered at the drawn size by the icon provider, which keeps only its coverage. An empty
// source draws nothing and keeps the size.
import QtQuick
import Korvel

Item {
    id: root
    property string source: ""
    property color color: Theme.text

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Graphic

    Image {
        anchors.fill: parent
        sourceSize: Qt.size(Math.max(1, Math.ceil(root.width)), Math.max(1, Math.ceil(root.height)))
        source: root.source === "" ? ""
                : "image://icon/" + root.source + "?color=" + root.color.toString().substring(1)
        fillMode: Image.Stretch
        smooth: true
    }
}
