// The 24-px status strip of the main window: a line at the top and the status text, cut off at
// the right without an ellipsis.
import QtQuick
import Korvel

Rectangle {
    id: root
    property string text: ""

    color: Theme.window
    implicitWidth: status.implicitWidth + 24
    implicitHeight: 24
    height: 24

    Rectangle {
        x: 0
        y: 0
        width: root.width
        height: 1
        color: Theme.border
    }

    Label {
        id: status
        x: 12
        y: 0
        width: Math.max(0, root.width - 24)
        height: 24
        text: root.text
        font_size: 12
        color: Theme.text_secondary
    }
}
