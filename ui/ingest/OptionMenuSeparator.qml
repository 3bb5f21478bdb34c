// The rule between two groups of an OptionMenu, in Theme's border colour; absent while `shown`
// is false.
import QtQuick
import QtQuick.Controls.Basic as C
import Korvel

C.MenuSeparator {
    property bool shown: true

    visible: shown
    height: shown ? implicitHeight : 0
    padding: 0
    topPadding: 4
    bottomPadding: 4
    leftPadding: 6
    rightPadding: 6

    contentItem: Rectangle {
        implicitWidth: 8
        implicitHeight: 1
        color: Theme.border
    }
}
