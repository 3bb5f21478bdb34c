// The loupe's frameless icon button: transparent until hovered or checked; the icon stays at
// (6, 6). Activated by a click or the accessible default action while enabled; no keys.
import QtQuick
import Korvel

Rectangle {
    id: root
    property string icon: ""
    property string label: ""
    property bool checked: false
    signal clicked()

    implicitWidth: 28
    implicitHeight: 28
    radius: 4
    border.width: 0
    color: checked ? Theme.control_pressed
         : area.containsMouse && enabled ? Theme.control_hover
         : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (root.enabled) root.clicked()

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
}
