// One choice of a group: a round marker and a label on a 28-px row. It never changes its own
// state: a click (or the accessible default action) raises `clicked` and the owner sets
// `checked`. A disabled one ignores both, and assistive technology hears it disabled. Takes no
// keyboard focus.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    property string text: ""
    property bool checked: false
    signal clicked()

    implicitWidth: row.implicitWidth
    implicitHeight: 28
    height: 28
    Layout.minimumWidth: row.implicitWidth
    Layout.minimumHeight: 28
    Layout.maximumHeight: 28

    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    onAccess_pressed: root.clicked()

    RowLayout {
        id: row
        x: 0
        height: 28
        spacing: 8

        Item {
            Layout.minimumWidth: 16
            Layout.preferredWidth: 16
            Layout.maximumWidth: 16
            Layout.fillHeight: true
            Rectangle {
                x: 0
                y: 6
                width: 16
                height: 16
                radius: 8
                color: area.containsMouse && !root.checked ? Theme.control_hover : Theme.control
                border.width: root.checked ? 5 : 1
                border.color: !root.enabled ? Theme.text_disabled
                            : root.checked ? Theme.accent : Theme.border_hover
            }
        }
        BodyText {
            Layout.fillHeight: true
            text: root.text
            color: root.enabled ? Theme.text : Theme.text_disabled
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
        onClicked: root.clicked()
    }
}
