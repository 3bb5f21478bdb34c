// The 16 × 16 mark of a job state: the spinner while the tone is Accent (a job in progress,
// also any tone not listed), otherwise the tone's glyph tinted with Tint.of(tone). Warning draws
// pause bars, or the glyph named by `warning_glyph` (StateLabel's triangle).
import QtQuick
import Korvel

Item {
    id: root
    property int tone: Tone.Accent
    property string warning_glyph: "pause"

    readonly property bool running: tone !== Tone.Success && tone !== Tone.Warning
                                    && tone !== Tone.Danger && tone !== Tone.Muted

    implicitWidth: 16
    implicitHeight: 16
    width: 16
    height: 16

    Loader {
        objectName: "glyph"
        x: 0
        y: 0
        width: 16
        height: 16
        sourceComponent: root.running ? spinnerC : iconC
    }
    Component { id: spinnerC; Spinner { width: 16; height: 16 } }
    Component {
        id: iconC
        Icon {
            width: 16
            height: 16
            source: root.tone === Tone.Success ? "check_circle"
                  : root.tone === Tone.Warning ? root.warning_glyph
                  : root.tone === Tone.Danger ? "cross_circle"
                  : "clock"
            color: Tint.of(root.tone)
        }
    }
}
