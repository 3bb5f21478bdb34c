// The last chip of a shortened list: "+{count} more" in the accent colour on an outlined pill,
// as wide as the text plus 24 px. A click or the accessible default action raises `clicked`,
// which asks to show every chip; its accessible label says so.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border
    property int count: 0
    signal clicked()

    implicitWidth: caption.implicitWidth + 24
    implicitHeight: 28
    height: 28
    Layout.minimumWidth: implicitWidth
    Layout.minimumHeight: 28
    Layout.maximumHeight: 28

    Accessible.role: Accessible.Button
    Accessible.name: "Show all libraries"
    onAccess_pressed: root.clicked()

    BodyText {
        id: caption
        text: "+" + root.count + " more"
        color: Theme.accent
        horizontal_alignment: Text.AlignHCenter
        width: implicitWidth
        height: implicitHeight
        x: (root.width - width) / 2
        y: (28 - height) / 2
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        z: -1
        anchors.fill: parent
        radius: 9999
        color: "transparent"
        border.width: 1
        border.color: Theme.accent
    }
}
