// A check mark and an optional label on a 28-px row. A click anywhere on the row (or the
// accessible default action) flips `checked` and then raises `toggled` with the new value; the
// owner setting `checked` raises nothing. A disabled check box ignores both, and assistive
// technology hears it disabled. Takes no keyboard focus. With `wraps` the label wraps at the
// box's width less the mark, the mark stays beside its first line and the row grows by 16 px
// a line; otherwise the label keeps one line.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    property string text: ""
    property bool checked: false
    property bool wraps: false
    signal toggled(bool checked)

    function toggle() {
        if (!enabled) return
        checked = !checked
        toggled(checked)
    }

    readonly property real row_height: wraps && label_slot.item
                                       ? Math.max(28, Math.ceil(label_slot.item.implicitHeight) + 12) : 28

    implicitWidth: wraps ? 24 + (label_slot.item ? Math.ceil(label_slot.item.implicitWidth) : 0)
                         : row.implicitWidth
    implicitHeight: row_height
    height: row_height
    Layout.minimumWidth: wraps ? 16 : row.implicitWidth
    Layout.minimumHeight: row_height
    Layout.maximumHeight: row_height

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    onAccess_pressed: root.toggle()

    RowLayout {
        id: row
        x: 0
        height: root.row_height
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
            id: label_slot
            active: root.text !== ""
            visible: active
            Layout.preferredWidth: root.wraps ? Math.max(0, root.width - 24)
                                              : item ? item.implicitWidth : 0
            Layout.fillHeight: true
            sourceComponent: BodyText {
                y: root.wraps ? 6 : 0
                width: root.wraps ? Math.max(0, root.width - 24) : implicitWidth
                height: root.wraps ? implicitHeight : 28
                wrap: root.wraps ? Text.WordWrap : Text.NoWrap
                overflow: root.wraps ? Text.ElideNone : Text.ElideRight
                vertical_alignment: root.wraps ? Text.AlignTop : Text.AlignVCenter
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
        height: root.row_height
        hoverEnabled: true
        onClicked: root.toggle()
    }
}
