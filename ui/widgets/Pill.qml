// An outlined capsule with an icon and a count, 26 px high and as wide as its number plus
// 36 px (8 + 16 + 4 + 8). Without an icon the 16-px gap stays.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    property int count: 0
    property string icon: ""

    readonly property real chrome: 36
    implicitWidth: number.implicitWidth + chrome
    implicitHeight: 26
    height: 26
    Layout.minimumWidth: implicitWidth
    Layout.maximumWidth: implicitWidth
    Layout.minimumHeight: 26
    Layout.maximumHeight: 26
    color: "transparent"
    border.width: 1
    border.color: Theme.border_hover
    radius: 13
    Accessible.ignored: true

    Icon {
        x: 8
        y: 5
        width: 16
        height: 16
        source: root.icon
    }
    BodyText {
        id: number
        x: 28
        y: 0
        width: Math.max(0, root.width - root.chrome)
        height: 26
        text: String(root.count)
    }
}
