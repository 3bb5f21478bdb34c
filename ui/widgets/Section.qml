// The two-line heading of a block: a semibold title over a line of explanation. Both lines
// always take their place, also when empty, 4 px apart. The explanation elides, or wraps onto
// more lines with `subtitle_wraps`.
import QtQuick
import QtQuick.Layouts
import Korvel

ColumnLayout {
    id: root
    property string title: ""
    property string subtitle: ""
    property bool subtitle_wraps: false

    spacing: 4

    HeadlineText {
        text: root.title
        Layout.fillWidth: true
        Layout.minimumWidth: 0
    }
    BodyText {
        text: root.subtitle
        color: Theme.text_secondary
        wrap: root.subtitle_wraps ? Text.WordWrap : Text.NoWrap
        overflow: root.subtitle_wraps ? Text.ElideNone : Text.ElideRight
        Layout.fillWidth: true
        Layout.minimumWidth: 0
    }
}
