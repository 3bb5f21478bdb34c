// A thin bar with a round thumb showing a fraction, reporting the fraction under the pointer on
// a press (any button) and on every move while pressed. It never writes `value`: its user acts
// on `changed` and feeds the value back.
import QtQuick
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    id: root
    property real value: 0
    property string label: ""
    signal changed(real fraction)

    // Accessible range of the value.
    readonly property real minimumValue: 0
    readonly property real maximumValue: 1

    // Qt Quick and the platform bridges offer Increase and Decrease on every slider: each asks
    // through `changed` for the fraction a tenth further on, within 0 to 1, as a press there
    // would (by default they would write `value` and bypass the owner).
    function accessibleIncreaseAction() { root.changed(Math.min(1, root.shown + 0.1)) }
    function accessibleDecreaseAction() { root.changed(Math.max(0, root.shown - 0.1)) }

    // Clamped like a float min-then-max: a value that is not a number draws a full bar.
    readonly property real shown: {
        const v = value < 1 ? value : 1
        return v > 0 ? v : 0
    }
    readonly property real thumb_x: width * shown - 7

    implicitHeight: 16
    Accessible.role: Accessible.Slider
    Accessible.name: label

    function report(x) {
        const f = Math.fround(x / width)
        const v = f < 1 ? f : 1
        root.changed(v > 0 ? v : 0)
    }

    Rectangle {
        x: 0
        y: 6
        width: root.width
        height: 4
        radius: 2
        color: Theme.track
    }
    Rectangle {
        x: 0
        y: 6
        width: root.width * root.shown
        height: 4
        radius: 2
        color: Theme.accent
    }
    DropShadow {
        anchors.fill: thumb
        source: thumb
        radius: 2
        samples: 5
        color: "#60000000"
        horizontalOffset: 0
        verticalOffset: 0
    }
    Rectangle {
        id: thumb
        x: root.thumb_x
        y: 1
        width: 14
        height: 14
        radius: 7
        color: Theme.white
    }
    MouseArea {
        x: 0
        y: 0
        width: root.width
        height: 16
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => root.report(mouse.x)
        onPositionChanged: (mouse) => { if (pressed) root.report(mouse.x) }
    }
}
