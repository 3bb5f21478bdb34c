// The bar of a PaneScroll: a 6 px rounded thumb in the border colour, darker while dragged. The
// scroll area places it over its right or bottom edge.
import QtQuick
import QtQuick.Templates as T
import Korvel

T.ScrollBar {
    id: bar
    implicitWidth: 10
    implicitHeight: 10
    padding: 2
    minimumSize: 0.05
    policy: T.ScrollBar.AsNeeded

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: bar.pressed ? Theme.border_hover : Theme.border
    }
}
