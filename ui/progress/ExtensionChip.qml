// The extension of the file being copied on its tile: white semibold caption on the
// translucent black chip, 22 px high and 16 px wider than its text.
import QtQuick
import Korvel

Rectangle {
    id: root
    property string text: ""

    width: Math.ceil(caption.implicitWidth) + 16
    height: 22
    radius: 4
    color: Theme.overlay

    CaptionText {
        id: caption
        objectName: "caption"
        width: implicitWidth
        height: implicitHeight
        x: (root.width - width) / 2
        y: (22 - height) / 2
        text: root.text
        color: Theme.white
        font_weight: 600
    }
}
