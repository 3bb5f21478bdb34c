// The empty face of a pane of the Ingest window: a rounded outline with a headline and a hint,
// lit (accent-soft fill, 2-px accent outline) while `lit`; both texts keep 12 px from the
// outline and wrap where the pane is too narrow for them. It only draws; the pane's drop area
// receives the drags and tells it when to light up.
import QtQuick
import Korvel

Item {
    id: root
    property string headline: ""
    property string hint: ""
    property bool lit: false

    Rectangle {
        objectName: "outline"
        anchors.fill: parent
        radius: 10
        color: root.lit ? Theme.accent_soft : "transparent"
        border.width: root.lit ? 2 : 1
        border.color: root.lit ? Theme.accent : Theme.border_hover
        Accessible.ignored: true
    }
    Column {
        width: root.width
        y: (root.height - height) / 2
        spacing: 4
        HeadlineText {
            objectName: "headline"
            x: 12
            width: Math.max(0, root.width - 24)
            height: implicitHeight
            wrap: Text.WordWrap
            overflow: Text.ElideNone
            horizontal_alignment: Text.AlignHCenter
            text: root.headline
        }
        BodyText {
            objectName: "hint"
            x: 12
            width: Math.max(0, root.width - 24)
            height: implicitHeight
            wrap: Text.WordWrap
            overflow: Text.ElideNone
            horizontal_alignment: Text.AlignHCenter
            color: Theme.text_secondary
            text: root.hint
        }
    }
}
