// A count with its media picture on a 24-px accent pill: as wide as the number plus 36 px
// (8 + 16 + 4 + 8). `icon` names the picture ("photo", "video", "audio"); `unit` only completes
// the accessible label ("12 photos"), `unit_one` for a count of 1 ("1 photo"; `unit` when not
// set). No interaction: assistive technology sees a text without
// actions (an ActionlessItem, as Qt Quick offers SetFocus on every static text).
import QtQuick
import QtQuick.Layouts
import Korvel

ActionlessItem {
    id: root
    property int count: 0
    property string icon: ""
    property string unit: ""
    property string unit_one: unit

    // Rounded up to whole pixels: a layout that rounds the chip's width down would elide it.
    implicitWidth: Math.ceil(number.implicitWidth) + 36
    implicitHeight: 24
    height: 24
    Layout.minimumWidth: 36
    Layout.preferredWidth: implicitWidth
    Layout.minimumHeight: 24
    Layout.maximumHeight: 24

    Accessible.role: Accessible.StaticText
    Accessible.name: root.count + " " + (root.count === 1 ? root.unit_one : root.unit)

    Rectangle {
        objectName: "body"
        anchors.fill: parent
        radius: 12
        color: Theme.accent_soft
        border.width: 1
        border.color: Theme.accent
    }
    Icon {
        objectName: "picture"
        x: 8
        y: 4
        width: 16
        height: 16
        source: root.icon
    }
    BodyText {
        id: number
        x: 28
        y: 0
        width: Math.max(0, root.width - 36)
        height: 24
        text: String(root.count)
    }
}
