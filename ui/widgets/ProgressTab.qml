// One tab header of the transfer window (Files, Log): the title, then either the secondary
// `detail` (count 0 or below) or a red count badge, and an accent underline while selected. A
// click or the accessible default action raises `clicked`; the header keeps no state.
import QtQuick
import QtQuick.Layouts
import Korvel

Item {
    id: root
    property string text: ""
    property bool selected: false
    property int count: 0
    property string detail: ""
    signal clicked()

    readonly property bool has_badge: count > 0
    readonly property real badge_width: Math.max(20, badge_text.implicitWidth + 8)

    implicitWidth: 8 + title.implicitWidth + 12
                   + (has_badge ? badge_width : detail.implicitWidth)
    implicitHeight: 44
    Layout.minimumWidth: 8 + 12 + (has_badge ? badge_width : 0)
    Layout.minimumHeight: 44
    Layout.maximumHeight: 44

    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: root.clicked()
    Accessible.focusable: false

    RowLayout {
        id: row
        x: 4
        width: Math.max(0, root.width - 8)
        height: 44
        spacing: 12

        HeadlineText {
            id: title
            objectName: "title"
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            text: root.text
            color: root.selected ? Theme.text : Theme.text_secondary
        }
        BodyText {
            id: detail
            objectName: "detail"
            visible: !root.has_badge
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            text: root.detail
            color: Theme.text_secondary
        }
        Rectangle {
            objectName: "badge"
            visible: root.has_badge
            Layout.minimumWidth: root.badge_width
            Layout.preferredWidth: root.badge_width
            Layout.maximumWidth: root.badge_width
            Layout.preferredHeight: 20
            Layout.alignment: Qt.AlignVCenter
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
