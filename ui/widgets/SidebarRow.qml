// One entry of the licences list: its name, its licence as a second line when it has one (52 px
// high, else 34), and the library count at its right end. Accent-soft while selected,
// control-hover under the pointer. A click or the accessible default action raises `clicked`;
// the row never changes `selected` itself.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border
    property licenceItem item
    property bool selected: false
    signal clicked()

    readonly property bool has_subtitle: item.licence !== ""
    readonly property bool has_count: item.count !== ""

    implicitWidth: row.implicitWidth + 24
    implicitHeight: has_subtitle ? 52 : 34
    height: implicitHeight
    Layout.minimumHeight: implicitHeight
    Layout.maximumHeight: implicitHeight

    Accessible.role: Accessible.ListItem
    Accessible.name: item.name
    Accessible.selectable: true
    Accessible.selected: selected
    onAccess_pressed: root.clicked()

    RowLayout {
        id: row
        x: 12
        width: Math.max(0, root.width - 24)
        height: root.height
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0
            BodyText {
                objectName: "title"
                Layout.fillWidth: true
                height: implicitHeight
                text: root.item.name
            }
            BodyText {
                objectName: "subtitle"
                visible: root.has_subtitle
                Layout.fillWidth: true
                height: implicitHeight
                text: root.item.licence
                color: Theme.text_secondary
            }
        }
        MonoText {
            objectName: "count"
            visible: root.has_count
            Layout.fillHeight: true
            Layout.minimumWidth: Math.ceil(implicitWidth)
            text: root.item.count
            color: Theme.text_secondary
            vertical_alignment: Text.AlignVCenter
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
        color: root.selected ? Theme.accent_soft : area.containsMouse ? Theme.control_hover : "transparent"
    }
}
