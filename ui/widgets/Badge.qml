// A small translucent dark pill over images: an optional 12-px white icon and a white text,
// semibold caption text or, with `mono`, 11-px monospaced text. As wide as its content plus 6 px
// on each side (text + 28 with the icon slot, text + 12 without), 20 px high; content is centred
// when the owner makes it wider. No callbacks, no pointer reaction.
//
// The face, icon and text are drawn as one picture (TagView); two empty items at the icon's
// and the text's places carry what assistive technology reads: an unnamed image and the text.
import QtQuick
import QtQuick.Layouts
import Korvel

TagView {
    id: root
    property bool mono: false

    implicitWidth: content_width + 12
    implicitHeight: 20
    height: 20
    Layout.minimumWidth: implicitWidth
    Layout.minimumHeight: 20
    Layout.maximumHeight: 20
    radius: 4
    color: Theme.overlay
    ink: Theme.white
    font.pixelSize: 11
    font.weight: mono ? 400 : 600
    font.family: Theme.font_family(mono ? "Menlo" : "")

    // The row of children, centred when the owner makes the badge wider than its content.
    readonly property real content_width: (show_icon ? 16 : 0) + text_width
    readonly property real start: (width - content_width) / 2

    Item {
        objectName: "icon"
        visible: root.show_icon
        x: root.start
        y: 4
        width: 12
        height: 12
        Accessible.role: Accessible.Graphic
    }
    Item {
        objectName: "caption"
        x: root.start + (root.show_icon ? 16 : 0)
        y: 0
        width: root.text_width
        height: 20
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
