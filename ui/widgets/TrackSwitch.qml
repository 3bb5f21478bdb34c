// A 22 × 20 on/off switch with a one-letter caption (mute "M", solo "S" of an audio lane). It
// shows the owner's `on` and only reports clicks; it never changes its state itself.
import QtQuick
import Korvel

PressableItem {
    id: root
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border
    property string text: ""
    property string label: ""
    property bool on: false
    property color on_background: Theme.accent
    property color on_foreground: Theme.on_accent
    signal clicked()

    width: 22
    height: 20
    implicitWidth: 22
    implicitHeight: 20

    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: on
    onAccess_pressed: root.clicked()

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
    CaptionText {
        text: root.text
        font_weight: 600
        vertical_alignment: Text.AlignVCenter
        width: implicitWidth
        height: implicitHeight
        x: (22 - width) / 2
        y: (20 - height) / 2
        color: root.on ? root.on_foreground : Theme.text
    }

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        z: -1
        anchors.fill: parent
        radius: 4
        border.width: 1
        border.color: Theme.border_hover
        color: root.on ? root.on_background : area.containsMouse ? Theme.control_hover : Theme.control
    }
}
