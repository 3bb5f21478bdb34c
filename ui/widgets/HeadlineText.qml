// Semibold headings: 13 px semibold, vertically centred, elided.
import QtQuick
import Korvel

TextStyle {
    font_weight: 600
}
