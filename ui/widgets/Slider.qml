// A whole number from 0 to 100 chosen by dragging a knob. Every move while pressed writes
// `value` and raises `changed`, also when the number stays; a press alone changes nothing.
// Owners that keep the value elsewhere write it back from `changed` (or bind it with a
// Binding element, which survives the slider's own writes).
import QtQuick
import Korvel

ActionlessItem {
    id: root
    property int value: 0
    signal changed()

    readonly property real knob_x: Math.fround((width - 14) * value / 100)

    implicitHeight: 20
    // A slider whose value text is the number, with no actions: it is dragged with the pointer
    // alone.
    Accessible.role: Accessible.Slider
    access_text: String(value)

    function drag(x) {
        let f = Math.fround((x - 7) / (width - 14))
        f = f < 1 ? f : 1
        f = f > 0 ? f : 0
        const hundred = Math.fround(f * 100)
        root.value = hundred < 0 ? -Math.round(-hundred) : Math.round(hundred)
        root.changed()
    }

    Rectangle { x: 0; y: 8; width: root.width; height: 4; radius: 2; color: Theme.track }
    Rectangle { x: 0; y: 8; width: root.knob_x + 7; height: 4; radius: 2; color: Theme.accent }
    Rectangle {
        x: root.knob_x
        y: 0
        width: 14
        height: 20
        radius: 7
        color: Theme.control
        border.width: 1
        border.color: Theme.border_hover
    }
    MouseArea {
        x: 0
        y: 0
        width: root.width
        height: 20
        onPositionChanged: (mouse) => { if (pressed) root.drag(mouse.x) }
    }
}
