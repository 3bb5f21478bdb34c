// Labels of the Preferences window: 13 px, elided; `enabled` false only changes its colour.
import QtQuick
import Korvel

TextStyle {
    color: enabled ? Theme.text : Theme.text_disabled
}
