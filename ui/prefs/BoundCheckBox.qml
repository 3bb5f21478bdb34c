// A check box that keeps showing `value`, which its owner binds to a root property: the box flips
// its own state on a click, so it takes `value` over again whenever that changes. A click raises
// `edited` with the new state; the owner writes the property and then raises the window's
// `changed`.
import QtQuick
import Korvel

CheckBox {
    id: box
    property bool value: false
    signal edited(bool checked)

    checked: value
    onValueChanged: box.checked = value
    onToggled: (state) => box.edited(state)
}
