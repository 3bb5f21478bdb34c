// One tab of the loupe's side panel header: a 16-px icon and a title centred side by side, with
// an accent bar along the bottom of the current tab. Keeps no state; a click raises `clicked`.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    property string text: ""
    property string icon: ""
    property bool selected: false
    signal clicked()

    readonly property color content_color: selected ? Theme.text : Theme.text_secondary

    implicitWidth: row.implicitWidth
    implicitHeight: 44
    Layout.minimumWidth: 24 + title.implicitWidth

    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: selected
    onAccess_pressed: root.clicked()

    RowLayout {
        id: row
        anchors.horizontalCenter: parent.horizontalCenter
        height: root.height
        spacing: 8

        Item {
            Layout.minimumWidth: 16
            Layout.preferredWidth: 16
            Layout.maximumWidth: 16
            Layout.fillHeight: true
            Icon {
                x: 0
                y: Math.max(root.height - 16, 0) / 2
                width: 16
                height: 16
                source: root.icon
                color: root.content_color
            }
        }
        Text {
            id: title
            Layout.fillHeight: true
            Layout.preferredWidth: implicitWidth
            text: root.text
            textFormat: Text.PlainText
            color: root.content_color
            font.pixelSize: 13
            font.weight: root.selected ? 600 : 400
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideNone
            clip: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Rectangle {
        visible: root.selected && width > 0
        x: 12
        y: root.height - 2
        width: Math.max(0, root.width - 24)
        height: 2
        color: Theme.accent
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
