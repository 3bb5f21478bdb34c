// The title of a group of controls in the Ingest window: 13 px semibold, vertically centred, elided.
import QtQuick
import Korvel

TextStyle {
    font_weight: 600
}
