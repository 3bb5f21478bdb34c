// One page tab of the Preferences toolbar: a 22-px icon above a 12-px caption on an 88 × 56
// tile. It never changes `selected` itself; a click raises `clicked`, also when selected.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border
    property string text: ""
    property string icon: ""
    property bool selected: false
    signal clicked()

    readonly property color content_color: selected ? Theme.accent : Theme.text

    implicitWidth: 88
    implicitHeight: 56
    width: 88
    height: 56

    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: selected
    onAccess_pressed: root.clicked()

    ColumnLayout {
        anchors.verticalCenter: parent.verticalCenter
        width: 88
        spacing: 3

        Item {
            Layout.preferredWidth: 88
            Layout.minimumHeight: 22
            Layout.preferredHeight: 22
            Layout.maximumHeight: 22
            Icon {
                x: 33
                y: 0
                width: 22
                height: 22
                source: root.icon
                color: root.content_color
            }
        }
        BodyText {
            Layout.preferredWidth: 88
            Layout.maximumWidth: 88
            text: root.text
            font_size: 12
            horizontal_alignment: Text.AlignHCenter
            color: root.content_color
        }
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
        z: -1
        anchors.fill: parent
        radius: 6
        border.width: 0
        color: root.selected ? Theme.control_pressed : area.containsMouse ? Theme.control_hover : "transparent"
    }
}
