// Small centred captions: 11 px in the secondary text colour, elided.
import QtQuick
import Korvel

TextStyle {
    font_size: 11
    color: Theme.text_secondary
    vertical_alignment: Text.AlignTop
    horizontal_alignment: Text.AlignHCenter
}
