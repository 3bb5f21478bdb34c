// One clickable chip with a caption: 28 px high, the caption's width + 24 px wide, outlined,
// filled while hovered or pressed. A click or the accessible default action raises `clicked`;
// the chip takes no keyboard focus and leaves the mouse cursor alone.
import QtQuick
import Korvel

PressableItem {
    id: root
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border
    property string text: ""
    signal clicked()

    implicitWidth: label.implicitWidth + 24
    implicitHeight: 28
    width: implicitWidth
    height: 28

    Accessible.role: Accessible.Button
    Accessible.name: "Insert " + text
    onAccess_pressed: root.clicked()

    BodyText {
        id: label
        width: implicitWidth
        height: implicitHeight
        x: (root.width - width) / 2
        y: (28 - height) / 2
        text: root.text
        horizontal_alignment: Text.AlignHCenter
    }
    MouseArea {
        id: area
        x: 0
        y: 0
        width: root.width
        height: 28
        hoverEnabled: true
        onClicked: root.clicked()
    }

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        z: -1
        anchors.fill: parent
        radius: 6
        border.width: 1
        border.color: Theme.border_hover
        color: area.pressed ? Theme.control_pressed
             : area.containsMouse ? Theme.control_hover
             : "transparent"
    }
}
