// One preview line under a template field: the caption "Preview" and, 12 px after it, the text
// the template gives in the monospaced style, elided at the end. Shows only what it is given.
import QtQuick
import Korvel

Item {
    id: root
    property string text: ""

    implicitWidth: caption.implicitWidth + 12 + value.implicitWidth
    implicitHeight: Math.max(caption.implicitHeight, value.implicitHeight)

    BodyText {
        id: caption
        x: 0
        width: implicitWidth
        height: root.height
        text: "Preview"
        color: Theme.text_secondary
    }
    MonoText {
        id: value
        x: caption.width + 12
        width: Math.max(0, root.width - x)
        height: root.height
        text: root.text
        overflow: Text.ElideRight
        vertical_alignment: Text.AlignVCenter
    }
}
