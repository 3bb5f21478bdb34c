// A 16 × 16 button with a small cross that cancels one upload; the cross turns danger-red
// while the pointer is over it.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    signal clicked()

    implicitWidth: 16
    implicitHeight: 16
    width: 16
    height: 16
    Layout.minimumWidth: 16
    Layout.maximumWidth: 16
    Layout.minimumHeight: 16
    Layout.maximumHeight: 16
    radius: 4
    border.width: 0
    color: area.containsMouse ? Theme.control_hover : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: "Cancel upload"
    Accessible.onPressAction: root.clicked()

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
}
