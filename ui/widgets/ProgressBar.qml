// A 6-px rounded bar filled to a fraction in the colour of a tone (muted fills in the accent).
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

    Rectangle {
        x: 0
        y: 0
        width: root.width * root.shown
        height: 6
        radius: 3
        color: root.tone === Tone.Success ? Theme.success
             : root.tone === Tone.Warning ? Theme.warning
             : root.tone === Tone.Danger ? Theme.danger
             : Theme.accent
    }
}
