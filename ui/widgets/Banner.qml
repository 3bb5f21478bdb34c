// A full-width warning strip. The message wraps at word boundaries and the banner grows with
// it, always 8 px above and below the text, with a 1-px line at its bottom edge.
import QtQuick
import Korvel

Rectangle {
    id: root
    property string text: ""

    color: Theme.surface
    implicitWidth: message.implicitWidth + 20
    implicitHeight: message.implicitHeight + 16

    Label {
        id: message
        x: 12
        y: 8
        width: Math.max(0, root.width - 20)
        height: Math.max(0, root.height - 16)
        text: root.text
        color: Theme.warning
        wrap: Text.WordWrap
    }

    Rectangle {
        x: 0
        y: root.height - 1
        width: root.width
        height: 1
        color: Theme.border
    }
}
