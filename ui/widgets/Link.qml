// A clickable line of text in the accent colour; hovered it turns accent_hover. A press and a
// release inside raise `clicked` once; so does the accessible default action.
import QtQuick
import Korvel

PressableItem {
    id: root
    property string text: ""
    signal clicked()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: text
    onAccess_pressed: root.clicked()

    BodyText {
        id: label
        text: root.text
        width: root.width
        height: implicitHeight
        y: (root.height - height) / 2
        color: area.containsMouse ? Theme.accent_hover : Theme.accent
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
