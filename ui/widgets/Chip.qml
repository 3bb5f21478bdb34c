// A library name on a fully rounded 28-px pill in the control colour, as wide as the text plus
// 24 px. Not interactive; the text is never elided.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    property string text: ""

    implicitWidth: caption.implicitWidth + 24
    implicitHeight: 28
    height: 28
    Layout.minimumWidth: implicitWidth
    Layout.minimumHeight: 28
    Layout.maximumHeight: 28
    radius: 9999
    border.width: 0
    color: Theme.control

    MonoText {
        id: caption
        text: root.text
        horizontal_alignment: Text.AlignHCenter
        vertical_alignment: Text.AlignVCenter
        width: implicitWidth
        height: implicitHeight
        x: (root.width - width) / 2
        y: (28 - height) / 2
    }
}
