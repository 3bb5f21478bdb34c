// The warning chip of the source card: an outlined 24-px pill in the warning colour with the
// warning triangle and "Clock". A click or the accessible default action raises `clicked`.
import QtQuick
import Korvel

Rectangle {
    id: root
    signal clicked()

    implicitWidth: 8 + 16 + 4 + Math.ceil(label.implicitWidth) + 8
    implicitHeight: 24
    width: implicitWidth
    height: 24
    radius: 12
    color: "transparent"
    border.width: 1
    border.color: Theme.warning

    Accessible.role: Accessible.Button
    Accessible.name: "Clock looks off: Shift times…"
    Accessible.onPressAction: root.clicked()
    Accessible.focusable: false

    Icon {
        objectName: "icon"
        x: 8
        y: 4
        width: 16
        height: 16
        source: "warning"
        color: Theme.warning
    }
    BodyText {
        id: label
        objectName: "label"
        x: 28
        width: Math.ceil(implicitWidth)
        height: 24
        color: Theme.warning
        text: "Clock"
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
