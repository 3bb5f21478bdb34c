// Large titles: 22 px semibold, cut off without an ellipsis.
import QtQuick
import Korvel

TextStyle {
    font_size: 22
    font_weight: 600
    vertical_alignment: Text.AlignTop
    overflow: Text.ElideNone
}
