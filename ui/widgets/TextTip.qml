// The whole of a text that its place cuts short, shown in a small popup under the pointer after
// the usual hover delay: popup colour, a 1-px border and the text wrapped at 320 px. Its owner
// decides when it shows (`shown`), normally while the text is hovered and truncated.
import QtQuick
import QtQuick.Templates as T
import Korvel

T.ToolTip {
    id: tip
    property bool shown: false

    visible: shown && text !== ""
    delay: 600
    padding: 8
    x: 0
    y: parent ? parent.height + 4 : 0
    implicitWidth: Math.min(336, Math.ceil(label.implicitWidth) + 2 * padding)
    implicitHeight: Math.ceil(label.implicitHeight) + 2 * padding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

    contentItem: BodyText {
        id: label
        text: tip.text
        wrap: Text.Wrap
        overflow: Text.ElideNone
        vertical_alignment: Text.AlignTop
        accessible_role: Accessible.NoRole
    }
    background: Rectangle {
        color: Theme.popup
        radius: 6
        border.width: 1
        border.color: Theme.border
    }
}
