// The text element behind every text style: the style-level names of Text's properties, with
// the defaults of BodyText. `overflow` is Text.ElideRight (ellipsis) or Text.ElideNone (cut off
// at the edge).
import QtQuick
import Korvel

Text {
    property real font_size: 13
    property int font_weight: 400
    property string font_family: ""
    property int horizontal_alignment: Text.AlignLeft
    property int vertical_alignment: Text.AlignVCenter
    property int wrap: Text.NoWrap
    property int overflow: Text.ElideRight
    property int accessible_role: Accessible.StaticText

    color: Theme.text
    font.pixelSize: font_size
    font.weight: font_weight
    font.family: Theme.font_family(font_family)
    horizontalAlignment: horizontal_alignment
    verticalAlignment: vertical_alignment
    wrapMode: wrap
    elide: overflow
    clip: overflow === Text.ElideNone
    textFormat: Text.PlainText

    Accessible.role: accessible_role
    Accessible.ignored: accessible_role === Accessible.NoRole
    Accessible.name: text
}
