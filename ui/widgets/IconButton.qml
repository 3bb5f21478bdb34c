// A framed 24 × 24 button showing only an icon; `checked` (set by its owner) draws the face
// pressed. Activated by a click or the accessible default action while enabled; no keys.
import QtQuick
import Korvel

Rectangle {
    id: root
    property string icon: ""
    property string label: ""
    property bool checked: false
    signal clicked()

    implicitWidth: 24
    implicitHeight: 24
    radius: 4
    border.width: 1
    border.color: enabled ? Theme.border_hover : Theme.border
    color: !enabled ? Theme.control
         : checked || area.pressed ? Theme.control_pressed
         : area.containsMouse ? Theme.control_hover
         : Theme.control

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: if (root.enabled) root.clicked()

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
}
