// A framed 24 × 24 button showing only an icon; `checked` (set by its owner) draws the face
// pressed. Activated by a click or the accessible default action while enabled;
// assistive technology hears it disabled otherwise; no keys. The face is a rectangle beneath
// the content; `color`, `radius` and `border` read it as on a rectangle.
import QtQuick
import Korvel

PressableItem {
    id: root
    property string icon: ""
    property string label: ""
    property bool checked: false
    signal clicked()
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border

    implicitWidth: 24
    implicitHeight: 24

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: checked
    onAccess_pressed: root.clicked()

    Icon {
        x: (root.width - 16) / 2
        y: (root.height - 16) / 2
        width: 16
        height: 16
        source: root.icon
        color: root.enabled ? Theme.text : Theme.text_disabled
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
        objectName: "face"
        z: -1
        anchors.fill: parent
        radius: 4
        border.width: 1
        border.color: root.enabled ? Theme.border_hover : Theme.border
        color: !root.enabled ? Theme.control
             : root.checked || area.pressed ? Theme.control_pressed
             : area.containsMouse ? Theme.control_hover
             : Theme.control
    }
}
