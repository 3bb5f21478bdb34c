// The result of an ended transfer (or of the uploads): a 28-px state icon, the check for tone 1,
// the warning for 2 and the cross otherwise, in the tone's colour, and the title beside it.
import QtQuick
import Korvel

Item {
    id: root
    required property IngestProgress api

    readonly property real title_width: Math.ceil(title.implicitWidth)
    implicitHeight: Math.max(28, title.implicitHeight)
    height: implicitHeight
    // The title is cut off, never elided, so it is never narrower than its text.
    readonly property real min_width: 40 + title_width

    Icon {
        objectName: "result_icon"
        x: 0
        y: (root.height - 28) / 2
        width: 28
        height: 28
        source: root.api.result_tone === 1 ? "check_circle"
              : root.api.result_tone === 2 ? "warning" : "cross_circle"
        color: Tones.color(root.api.result_tone)
    }
    TitleText {
        id: title
        objectName: "result_title"
        x: 40
        y: 0
        width: Math.min(root.title_width, Math.max(0, root.width - 40))
        height: root.height
        text: root.api.result_title
        vertical_alignment: Text.AlignVCenter
    }
}
