// A 6-px rounded bar filled to a fraction in the colour of a tone (muted fills in the accent).
//
// The fill is clipped to the track's rounded shape. It is drawn as a rectangle with the track's
// radius, never shorter than the track's rounded end (6 px), seen through a window as long as
// the fill: from 6 px on that is the fill itself with its rounded right end; a shorter fill
// shows the track's rounded left end cut at its length, so it never draws past the track's
// rounded corners. Plain geometry rather than a shader mask, so it holds on every scene-graph
// backend, the software renderer included.
import QtQuick
import Korvel

Rectangle {
    id: root
    property real value: 0
    property int tone: Tone.Accent

    readonly property real shown: {
        const v = value < 1 ? value : 1
        return v > 0 ? v : 0
    }

    implicitHeight: 6
    color: Theme.track
    radius: 3
    clip: true
    Accessible.ignored: true

    Item {
        id: window
        objectName: "fill_window"
        x: 0
        y: 0
        width: root.width * root.shown
        height: 6
        clip: true
        // The fill's colour, read as the window's as on the fill itself.
        readonly property alias color: fill.color

        Rectangle {
            id: fill
            objectName: "fill"
            x: 0
            y: 0
            width: Math.max(window.width, Math.min(6, root.width))
            height: 6
            radius: 3
            color: root.tone === Tone.Success ? Theme.success
                 : root.tone === Tone.Warning ? Theme.warning
                 : root.tone === Tone.Danger ? Theme.danger
                 : Theme.accent
        }
    }
}
