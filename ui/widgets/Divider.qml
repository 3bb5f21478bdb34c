// A 1-px line in the border colour; its user gives it the width of the column it separates.
import QtQuick
import Korvel

Rectangle {
    implicitHeight: 1
    height: 1
    color: Theme.border
    border.width: 0
    Accessible.ignored: true
}
