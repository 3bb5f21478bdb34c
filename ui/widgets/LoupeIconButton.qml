// The loupe's frameless icon button: transparent until hovered or checked; the icon stays at
// (6, 6). Activated by a click or the accessible default action while enabled;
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

    implicitWidth: 28
    implicitHeight: 28

    Accessible.role: Accessible.Button
    Accessible.name: label
    onAccess_pressed: root.clicked()

    Icon {
        x: 6
        y: 6
        width: 16
        height: 16
        source: root.icon
        color: root.enabled ? Theme.text : Theme.text_disabled
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        objectName: "face"
        z: -1
        anchors.fill: parent
        radius: 4
        border.width: 0
        color: root.checked ? Theme.control_pressed
             : area.containsMouse && root.enabled ? Theme.control_hover
             : "transparent"
    }
}
