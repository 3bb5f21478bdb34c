// The break between two sections of a Preferences column: 8 px, a divider, 8 px, with the
// column's 4-px spacing inside it on both sides of the divider (25 px in all).
import QtQuick
import Korvel

Item {
    implicitHeight: 8 + 4 + 1 + 4 + 8
    height: implicitHeight
    Accessible.ignored: true

    PrefsDivider {
        y: 8 + 4
        width: parent.width
    }
}
