// A check mark and an optional label on a 28-px row. A click anywhere on the row (or the
// accessible default action) flips `checked` and then raises `toggled` with the new value; the
// owner setting `checked` raises nothing. A disabled check box ignores both, and assistive
// technology hears it disabled. Takes no keyboard focus.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    property string text: ""
    property bool checked: false
    signal toggled(bool checked)

    function toggle() {
        if (!enabled) return
        checked = !checked
        toggled(checked)
    }

    implicitWidth: row.implicitWidth
    implicitHeight: 28
    height: 28
    Layout.minimumWidth: row.implicitWidth
    Layout.minimumHeight: 28
    Layout.maximumHeight: 28

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    onAccess_pressed: root.toggle()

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
            CheckMark {
                x: 0
                y: 6
                size: 16
                checked: root.checked
                enabled: root.enabled
                hovered: area.containsMouse
            }
        }
        Loader {
            active: root.text !== ""
            visible: active
            Layout.preferredWidth: item ? item.implicitWidth : 0
            Layout.fillHeight: true
            sourceComponent: BodyText {
                height: 28
                text: root.text
                color: root.enabled ? Theme.text : Theme.text_disabled
                accessible_role: Accessible.NoRole
            }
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
