// A check box of the loupe's View tab that shows the window's setting named by `setting`. A
// click writes the setting, binds the box back to it and then raises `written` with the new
// value; a change of the setting made elsewhere shows at once and raises nothing.
import QtQuick
import Korvel

CheckBox {
    id: root
    required property LoupeWindow api
    required property string setting
    signal written(bool on)

    checked: api[setting]
    onToggled: (on) => {
        root.api[root.setting] = on
        root.checked = Qt.binding(() => root.api[root.setting])
        root.written(on)
    }
}
