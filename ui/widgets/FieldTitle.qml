// Titles of the fields of the naming-template and skip-rule forms: 13 px semibold, vertically centred, elided.
import QtQuick
import Korvel

TextStyle {
    font_weight: 600
}
