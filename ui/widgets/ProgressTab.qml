// One tab header of the transfer window (Files, Log): the title, then either the `detail` (count 0
// or below; in the secondary text colour, or in `tone`'s colour when above 0) or a red count
// badge, and an accent underline while selected. A click or the accessible default action raises
// `clicked`; the header keeps no state.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    property string text: ""
    property bool selected: false
    property int count: 0
    property string detail: ""
    property int tone: 0
    signal clicked()

    readonly property bool has_badge: count > 0
    readonly property real badge_width: Math.max(20, badge_text.implicitWidth + 8)

    // Rounded up to whole pixels: a layout that rounds the header's width down would elide it.
    implicitWidth: Math.ceil(8 + title.implicitWidth + 12
                             + (has_badge ? badge_width : detail.implicitWidth))
    implicitHeight: 44
    Layout.minimumWidth: 8 + 12 + (has_badge ? badge_width : 0)
    Layout.minimumHeight: 44
    Layout.maximumHeight: 44

    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: selected
    onAccess_pressed: root.clicked()

    // The row, placed by hand so that texts that have their natural width are never elided by a
    // layout's rounding: 4 px padding, the title, 12 px, then the detail or the badge. When the
    // header is too narrow the title keeps what it can and the detail takes the rest.
    readonly property real room: Math.max(0, width - 8 - 12 - (has_badge ? badge_width : 0))
    readonly property real title_width: Math.min(title.implicitWidth, room)
    readonly property real rest_x: 4 + title_width + 12

    HeadlineText {
        id: title
        objectName: "title"
        x: 4
        y: 0
        width: root.title_width
        height: 44
        text: root.text
        color: root.selected ? Theme.text : Theme.text_secondary
    }
    BodyText {
        id: detail
        objectName: "detail"
        visible: !root.has_badge
        x: root.rest_x
        y: 0
        width: Math.min(implicitWidth, Math.max(0, root.room - root.title_width))
        height: 44
        text: root.detail
        color: root.tone > 0 ? Tones.color(root.tone) : Theme.text_secondary
    }
    Rectangle {
        objectName: "badge"
        visible: root.has_badge
        x: root.rest_x
        y: 12
        width: root.badge_width
        height: 20
        radius: 10
        color: Theme.danger

        CaptionText {
            id: badge_text
            text: String(root.count)
            font_weight: 600
            color: Theme.on_danger
            width: implicitWidth
            height: implicitHeight
            x: (parent.width - width) / 2
            y: (20 - height) / 2
        }
    }

    Rectangle {
        objectName: "underline"
        visible: root.selected
        x: 0
        y: 41
        width: root.width
        height: 3
        radius: 1.5
        color: Theme.accent
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
