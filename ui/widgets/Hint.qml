// Explanatory text of the Preferences window: 12 px, wraps at word boundaries; `enabled` false
// only changes its colour.
import QtQuick
import Korvel

TextStyle {
    font_size: 12
    color: enabled ? Theme.text_secondary : Theme.text_disabled
    vertical_alignment: Text.AlignTop
    overflow: Text.ElideNone
    wrap: Text.WordWrap
}
