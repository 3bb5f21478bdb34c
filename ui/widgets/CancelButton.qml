// A 16 × 16 button with a small cross that cancels one upload; the cross turns danger-red
// while the pointer is over it.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border
    signal clicked()

    implicitWidth: 16
    implicitHeight: 16
    width: 16
    height: 16
    Layout.minimumWidth: 16
    Layout.maximumWidth: 16
    Layout.minimumHeight: 16
    Layout.maximumHeight: 16

    Accessible.role: Accessible.Button
    Accessible.name: "Cancel upload"
    onAccess_pressed: root.clicked()

    Icon {
        x: 2
        y: 2
        width: 12
        height: 12
        source: "cancel"
        color: area.containsMouse ? Theme.danger : Theme.text_secondary
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        z: -1
        anchors.fill: parent
        radius: 4
        border.width: 0
        color: area.containsMouse ? Theme.control_hover : "transparent"
    }
}
