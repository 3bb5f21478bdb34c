// The Health sheet's speed-test bar: a 6-px track filled in the accent colour to the test's
// fraction (`progress`, held to 0…1: the first half while writing, the second while reading).
import QtQuick
import Korvel

ProgressBar {
    property real progress: 0
    // A missing or unreadable fraction draws an empty strip.
    value: progress > 0 ? progress : 0
    height: 6
    tone: Tone.Accent
}
