// The warning chip of the source card: an outlined 24-px pill in the warning colour with the
// warning triangle and "Clock". A click or the accessible default action raises `clicked`.
import QtQuick
import Korvel

PressableItem {
    id: root
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border
    signal clicked()

    implicitWidth: 8 + 16 + 4 + Math.ceil(label.implicitWidth) + 8
    implicitHeight: 24
    width: implicitWidth
    height: 24

    Accessible.role: Accessible.Button
    Accessible.name: "Clock looks off: Shift times…"
    onAccess_pressed: root.clicked()

    Icon {
        objectName: "icon"
        x: 8
        y: 4
        width: 16
        height: 16
        source: "warning"
        color: Theme.warning
    }
    BodyText {
        id: label
        objectName: "label"
        x: 28
        width: Math.ceil(implicitWidth)
        height: 24
        color: Theme.warning
        text: "Clock"
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        z: -1
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Theme.warning
    }
}
