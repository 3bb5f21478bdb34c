// The two-line heading of a block: a semibold title over a line of explanation. Both lines
// always take their place, also when empty, 4 px apart.
import QtQuick
import QtQuick.Layouts
import Korvel

ColumnLayout {
    id: root
    property string title: ""
    property string subtitle: ""

    spacing: 4

    HeadlineText {
        text: root.title
        Layout.fillWidth: true
        Layout.minimumWidth: 0
    }
    BodyText {
        text: root.subtitle
        color: Theme.text_secondary
        Layout.fillWidth: true
        Layout.minimumWidth: 0
    }
}
