// The title of a group on a Preferences page: 13 px semibold, vertically centred, elided.
import QtQuick
import Korvel

TextStyle {
    font_weight: 600
}
