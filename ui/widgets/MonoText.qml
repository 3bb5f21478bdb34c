// Monospaced text: 12 px "Menlo", or the system's fixed-pitch font where Menlo is missing.
import QtQuick
import Korvel

TextStyle {
    font_size: 12
    font_family: "Menlo"
    vertical_alignment: Text.AlignTop
    overflow: Text.ElideNone
}
