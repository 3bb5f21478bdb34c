// The heading of a section of the widget gallery, as wide as the gallery's content column.
import QtQuick
import Korvel

HeadlineText {
    width: parent ? parent.width : 0
    height: implicitHeight
}
