// A small translucent dark pill over images: an optional 12-px white icon and a white text,
// semibold caption text or, with `mono`, 11-px monospaced text. As wide as its content plus 6 px
// on each side (text + 28 with the icon slot, text + 12 without), 20 px high; content is centred
// when the owner makes it wider. No callbacks, no pointer reaction.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    property string text: ""
    property string icon: ""
    property bool show_icon: true
    property bool mono: false

    implicitWidth: content_width + 12
    implicitHeight: 20
    height: 20
    Layout.minimumWidth: implicitWidth
    Layout.minimumHeight: 20
    Layout.maximumHeight: 20
    radius: 4
    border.width: 0
    color: Theme.overlay

    // The row of children, centred when the owner makes the badge wider than its content.
    readonly property real text_width: mono ? mono_text.implicitWidth : caption.implicitWidth
    readonly property real content_width: (show_icon ? 16 : 0) + text_width
    readonly property real start: (width - content_width) / 2

    Icon {
        objectName: "icon"
        visible: root.show_icon
        x: root.start
        y: 4
        width: 12
        height: 12
        source: root.icon
        color: Theme.white
    }
    CaptionText {
        id: caption
        objectName: "caption"
        visible: !root.mono
        x: root.start + (root.show_icon ? 16 : 0)
        y: 0
        text: root.text
        color: Theme.white
        font_weight: 600
        vertical_alignment: Text.AlignVCenter
        width: implicitWidth
        height: 20
    }
    MonoText {
        id: mono_text
        objectName: "mono"
        visible: root.mono
        x: root.start + (root.show_icon ? 16 : 0)
        y: 0
        text: root.text
        color: Theme.white
        font_size: 11
        vertical_alignment: Text.AlignVCenter
        width: implicitWidth
        height: 20
    }
}
