// A sample card of the widget gallery: a rounded box in the window colour whose samples stand
// in one line at (16, 16), `spacing` apart (16 unless set). As wide as its user makes it; as
// tall as its tallest sample plus 32. `minimum_width` is what its samples need.
import QtQuick
import Korvel

Rectangle {
    id: root
    default property alias samples: line.data
    property alias spacing: line.spacing
    readonly property real minimum_width: line.implicitWidth + 32

    implicitWidth: minimum_width
    height: line.implicitHeight + 32
    radius: 6
    border.width: 0
    color: Theme.window

    Row {
        id: line
        x: 16
        y: 16
        spacing: 16
    }
}
