// One of a few named steps on a track, with a caption under every step. A press jumps to the
// nearest step and a drag moves from step to step; `changed` is raised only when the step
// changes, after `value` holds it.
import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    id: root
    // The step captions: an array of strings (a QStringList from C++).
    property var captions: []
    property int value: 0
    signal changed(int index)

    readonly property int count: captions ? captions.length : 0
    readonly property real step: Math.fround(width / Math.max(count - 1, 1))
    readonly property real knob_x: Math.fround(value * step - 8)

    function caption_at(i) {
        return i >= 0 && i < count ? String(captions[i]) : ""
    }

    function pick(x) {
        const f = Math.fround(x / step)
        let i = f < 0 ? -Math.round(-f) : Math.round(f)
        i = Math.min(i, Math.trunc(count - 1))
        i = Math.max(i, 0)
        if (Math.abs(i - value) < 1e-6) return
        value = i
        changed(i)
    }

    implicitWidth: 0
    implicitHeight: 36
    Layout.minimumWidth: 0
    Layout.fillWidth: true
    Layout.minimumHeight: 36
    Layout.maximumHeight: 36

    // Assistive technology hears a slider "Zoom" whose value text is the current step's caption
    // and which offers no actions: the steps change by the pointer alone.
    ActionlessItem {
        id: slider_row
        x: 0
        y: 0
        width: root.width
        height: 20
        Accessible.role: Accessible.Slider
        Accessible.name: "Zoom"
        access_text: root.caption_at(root.value)

        Rectangle { x: 0; y: 8; width: root.width; height: 4; radius: 2; color: Theme.track }
        Rectangle { x: 0; y: 8; width: root.value * root.step; height: 4; radius: 2; color: Theme.accent }
        DropShadow {
            anchors.fill: knob
            source: knob
            radius: 2
            samples: 5
            color: "#40000000"
        }
        Rectangle {
            id: knob
            x: root.knob_x
            y: 2
            width: 16
            height: 16
            radius: 8
            color: Theme.control
            border.width: 1
            border.color: Theme.border_hover
        }
        MouseArea {
            x: 0
            y: 0
            width: root.width
            height: 20
            acceptedButtons: Qt.AllButtons
            onPressed: (mouse) => root.pick(mouse.x)
            onPositionChanged: (mouse) => { if (pressed) root.pick(mouse.x) }
        }
    }

    Item {
        id: caption_row
        x: 0
        y: 22
        width: root.width
        height: 14

        Repeater {
            model: root.captions
            CaptionText {
                required property int index
                required property var modelData
                text: String(modelData)
                width: 20
                height: implicitHeight
                x: index * root.step - 10
                y: (14 - height) / 2
                color: index === root.value ? Theme.text : Theme.text_secondary
            }
        }
    }
}
