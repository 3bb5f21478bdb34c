// A two-state text button: a click flips `checked` and then raises `toggled`, so the handler
// sees the new value. The owner may set `checked` at any time without a callback.
import QtQuick
import Korvel

PressableItem {
    id: root
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border
    property string text: ""
    property bool checked: false
    signal toggled()

    function toggle() {
        checked = !checked
        toggled()
    }

    implicitWidth: caption.implicitWidth + 24
    implicitHeight: 32
    width: implicitWidth
    height: 32

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    onAccess_pressed: root.toggle()

    BodyText {
        id: caption
        text: root.text
        horizontal_alignment: Text.AlignHCenter
        width: implicitWidth
        height: implicitHeight
        x: 12
        y: (32 - height) / 2
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.toggle()
    }

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        z: -1
        anchors.fill: parent
        radius: 6
        border.width: 1
        border.color: Theme.border_hover
        color: root.checked ? Theme.control_pressed : area.containsMouse ? Theme.control_hover : Theme.control
    }
}
