// A scrolling area of the licences window: the content scrolls with the wheel, by dragging and
// with thin bars at the right and bottom edges, each shown only while the content overflows in
// its direction. Its user sets contentWidth and contentHeight.
import QtQuick
import QtQuick.Templates as T
import Korvel

Flickable {
    id: root
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.AutoFlickIfNeeded

    T.ScrollBar.vertical: PaneScrollBar {
        objectName: "vertical_bar"
        orientation: Qt.Vertical
        visible: root.contentHeight > root.height
    }
    T.ScrollBar.horizontal: PaneScrollBar {
        objectName: "horizontal_bar"
        orientation: Qt.Horizontal
        visible: root.contentWidth > root.width
    }
}
