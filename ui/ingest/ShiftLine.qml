// The common form of a device row's warning and suggestion lines: a 16-px icon, the text wrapped
// at word boundaries (never cut off) and, while `button_shown`, the "Use suggested (…)" text
// button at the right, which raises `use_suggested`. The line is as high as the highest of the
// icon (16), the wrapped text and the button (32); icon and button sit at its top, the text is
// centred in it or set at its top (`text_alignment`).
import QtQuick
import Korvel

Item {
    id: root
    property string icon: ""
    property color tint: Theme.text_secondary
    property string text: ""
    property int text_alignment: Text.AlignVCenter
    property bool button_shown: false
    property string suggested: ""
    signal use_suggested()

    readonly property real button_width: button_shown && button.item ? button.item.implicitWidth : 0

    implicitHeight: Math.max(16, label.implicitHeight, button_shown ? 32 : 0)
    height: implicitHeight

    Icon {
        objectName: "icon"
        width: 16
        height: 16
        source: root.icon
        color: root.tint
    }
    BodyText {
        id: label
        objectName: "text"
        x: 16 + 8
        width: Math.max(0, root.width - x - (root.button_shown ? 8 + root.button_width : 0))
        height: root.height
        color: root.tint
        text: root.text
        wrap: Text.WordWrap
        overflow: Text.ElideNone
        vertical_alignment: root.text_alignment
    }
    Loader {
        id: button
        objectName: "use_suggested"
        active: root.button_shown
        x: root.width - root.button_width
        sourceComponent: TextButton {
            text: "Use suggested (" + root.suggested + ")"
            onClicked: root.use_suggested()
        }
    }
}
