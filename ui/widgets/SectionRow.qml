// The 34-px header of one section of the metadata form: a chevron (pointing down while `open`,
// right while closed), the title, and at the right the field count ("1 field", "{n} fields") or
// the `note` in its place. A click anywhere on the row, or the accessible default action, raises
// `toggled`; the row never changes `open` itself. Assistive technology sees an expandable button
// named after the title; the row takes no keyboard focus.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    property string title: ""
    property int count: 0
    property string note: ""
    property bool open: false
    signal toggled()

    readonly property string count_text: note !== "" ? note
                                         : count === 1 ? "1 field" : count + " fields"

    // The title may elide to nothing; the count text always keeps its width.
    readonly property real minimum_width: 8 + 12 + 8 + 8 + count_label.width + 12
    implicitWidth: minimum_width + title_text.implicitWidth
    implicitHeight: 34
    height: 34
    Layout.minimumHeight: 34
    Layout.maximumHeight: 34
    Layout.minimumWidth: minimum_width

    expandable: true
    expanded: open
    Accessible.role: Accessible.Button
    Accessible.name: title
    onAccess_pressed: root.toggled()

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 4
        color: Theme.control_hover
        opacity: area.containsMouse ? 1 : 0.6
    }

    Item {
        objectName: "chevron_cell"
        x: 8
        y: 0
        width: 12
        height: 34

        Icon {
            objectName: "chevron"
            x: 0
            y: 11
            width: 12
            height: 12
            source: "chevron"
            color: Theme.text_secondary
            rotation: root.open ? 0 : -90
            transformOrigin: Item.Center
        }
    }

    HeadlineText {
        id: title_text
        objectName: "title"
        x: 28
        y: 0
        width: Math.max(0, root.width - 28 - 8 - count_label.width - 12)
        height: 34
        text: root.title
    }

    CaptionText {
        id: count_label
        objectName: "count"
        // Whole pixels, so that the caption never elides at its own natural width.
        width: Math.ceil(implicitWidth)
        height: 34
        x: root.width - 12 - width
        y: 0
        text: root.count_text
        vertical_alignment: Text.AlignVCenter
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.toggled()
    }
}
