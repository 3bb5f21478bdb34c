// The line between two groups of items in an AppMenu, in Theme's border colour.
import QtQuick
import QtQuick.Controls as C
import Korvel

C.MenuSeparator {
    padding: 5
    verticalPadding: 1

    contentItem: Rectangle {
        implicitWidth: 8
        implicitHeight: 1
        color: Theme.border
    }
}
