// The drawn check box square: outlined when off, accent-filled with a check glyph when on. It
// handles no input; its owner says whether it is checked, enabled and hovered.
import QtQuick
import Korvel

Rectangle {
    id: root
    property bool checked: false
    property bool hovered: false
    property real size: 16

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    radius: 4
    color: checked ? (enabled ? Theme.accent : Theme.text_disabled)
         : hovered ? Theme.control_hover : Theme.control
    border.width: checked ? 0 : 1
    border.color: enabled ? Theme.border_hover : Theme.border
    Accessible.ignored: true

    Loader {
        active: root.checked
        anchors.fill: parent
        sourceComponent: Icon {
            source: "check"
            color: Theme.on_accent
            Accessible.ignored: true
        }
    }
}
