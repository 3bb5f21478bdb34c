// One entry of the Ingest window's own popup menus: a 28-px row with one line of text that
// turns accent-soft under the pointer. A click or the accessible default action raises
// `clicked`. The menu gives the row its width.
import QtQuick
import Korvel

PressableItem {
    id: root
    property string text: ""
    signal clicked()
    readonly property alias color: face.color
    readonly property alias radius: face.radius

    implicitHeight: 28
    height: 28

    Accessible.role: Accessible.Button
    Accessible.name: text
    onAccess_pressed: root.clicked()

    BodyText {
        x: 12
        width: Math.max(0, root.width - 24)
        height: implicitHeight
        y: (28 - height) / 2
        text: root.text
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    // Declared last so that the caption keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        z: -1
        anchors.fill: parent
        radius: 4
        border.width: 0
        color: area.containsMouse ? Theme.accent_soft : "transparent"
    }
}
