// A job state as a glyph and a one-line text in the tone's colour (Tones.color): the spinner for
// Accent, otherwise the tone's glyph (Warning draws a triangle here). Glyph and text are packed
// at the start (left) or, with `alignment` Qt.AlignRight, at the end of the label's width; the
// glyph stays 16 × 16 and vertically centred, the text elides when the label is too narrow.
import QtQuick
import Korvel

Item {
    id: root
    property string text: ""
    property int tone: Tone.Accent
    property int alignment: Qt.AlignLeft

    readonly property color tone_color: Tones.color(tone)
    readonly property real text_width: Math.max(0, Math.min(caption.implicitWidth, width - 24))
    readonly property real start: alignment === Qt.AlignRight ? width - 24 - text_width : 0

    // Rounded up to whole pixels: a layout that rounds the label's width down would elide it.
    implicitWidth: 24 + Math.ceil(caption.implicitWidth)
    implicitHeight: Math.max(16, caption.implicitHeight)

    StateIcon {
        objectName: "glyph"
        x: root.start
        y: (root.height - 16) / 2
        tone: root.tone
        warning_glyph: "warning"
    }
    BodyText {
        id: caption
        x: root.start + 24
        y: 0
        width: root.text_width
        height: root.height
        text: root.text
        color: root.tone_color
    }
}
