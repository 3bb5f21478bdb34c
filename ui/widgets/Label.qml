// Labels of the main window and its blocks: 13 px, vertically centred, cut off without an
// ellipsis.
import QtQuick
import Korvel

TextStyle {
    overflow: Text.ElideNone
}
