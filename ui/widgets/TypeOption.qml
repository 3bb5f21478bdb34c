// The row that switches one media type on or off: check mark, icon, name and a right-aligned
// count. The whole 28-px row is one click target; a click flips `checked` and then raises
// `toggled`. Always enabled; takes no keyboard focus.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    property string text: ""
    property string icon: ""
    property string detail: ""
    property bool checked: false
    signal toggled()

    function toggle() {
        checked = !checked
        toggled()
    }

    implicitWidth: row.implicitWidth
    implicitHeight: 28
    Layout.minimumWidth: row.implicitWidth

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    onAccess_pressed: root.toggle()

    RowLayout {
        id: row
        width: root.width
        height: 28
        spacing: 8

        Item {
            Layout.minimumWidth: 16
            Layout.maximumWidth: 16
            Layout.preferredWidth: 16
            Layout.fillHeight: true
            CheckMark {
                x: 0
                y: 6
                checked: root.checked
                hovered: area.containsMouse
            }
        }
        Item {
            Layout.minimumWidth: 16
            Layout.maximumWidth: 16
            Layout.preferredWidth: 16
            Layout.fillHeight: true
            Icon {
                x: 0
                y: 6
                width: 16
                height: 16
                source: root.icon
            }
        }
        BodyText {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 0
            text: root.text
            accessible_role: Accessible.NoRole
        }
        BodyText {
            Layout.fillHeight: true
            // Explicit, since a layout falls back to the item's current width when the
            // implicit width is 0 (an emptied detail would keep its old width).
            Layout.preferredWidth: implicitWidth
            text: root.detail
            color: Theme.text_secondary
            horizontal_alignment: Text.AlignRight
            accessible_role: Accessible.NoRole
        }
    }

    MouseArea {
        id: area
        x: 0
        y: 0
        width: root.width
        height: 28
        hoverEnabled: true
        onClicked: root.toggle()
    }
}
