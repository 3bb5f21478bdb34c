// The round translucent button over a thumbnail: a white glyph at half the diameter, centred in
// a dark circle. The whole `size` square takes the click.
import QtQuick
import Korvel

PressableItem {
    id: root
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border
    property string icon: ""
    property string label: ""
    property real size: 32
    signal clicked()

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Accessible.role: Accessible.Button
    Accessible.name: label
    onAccess_pressed: root.clicked()

    Icon {
        x: (root.size - root.size / 2) / 2
        y: x
        width: root.size / 2
        height: root.size / 2
        source: root.icon
        color: "#ffffff"
    }
    MouseArea {
        x: 0
        y: 0
        width: root.size
        height: root.size
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        z: -1
        anchors.fill: parent
        radius: root.size / 2
        border.width: 0
        color: Theme.overlay
    }
}
