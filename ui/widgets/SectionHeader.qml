// The collapsible header of a group: a chevron and a title in a 28-px bar. A click (press and
// release inside) or the accessible default action inverts `expanded`; the user binds it back
// to its own state through expanded_changed. Assistive technology sees an expandable button
// named after the title whose expanded state is `expanded`.
import QtQuick
import Korvel

PressableItem {
    id: root
    property string title: ""
    // `expanded` is the item's own: assistive technology reads it as the expanded state.
    expanded: true
    // The rounded bar behind the chevron and the title.
    property alias color: bar.color
    property alias radius: bar.radius
    property alias border: bar.border

    implicitWidth: title_text.implicitWidth + 36
    implicitHeight: 28

    expandable: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    onAccess_pressed: root.toggle()

    function toggle() { expanded = !expanded }

    Item {
        id: chevron_cell
        x: 8
        y: 0
        width: 12
        height: 28

        Item {
            x: 0
            y: 8
            width: 12
            height: 12
            rotation: root.expanded ? 0 : -90
            transformOrigin: Item.Center

            Icon {
                id: chevron
                x: 0
                y: 0
                width: 12
                height: 12
                source: "chevron"
                color: Theme.text_secondary
            }
        }
    }

    Text {
        id: title_text
        x: 28
        y: 0
        width: Math.max(0, Math.min(implicitWidth, root.width - 36))
        height: 28
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: 600
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        elide: Text.ElideNone
        clip: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: area
        x: 0
        y: 0
        width: root.width
        height: 28
        hoverEnabled: true
        onClicked: root.toggle()
    }

    // Declared last so that the elements above keep their places among the children; drawn
    // first.
    Rectangle {
        id: bar
        z: -1
        width: root.width
        height: root.height
        radius: 4
        border.width: 1
        border.color: Theme.border
        color: area.containsMouse ? Theme.control_hover : Theme.control
    }
}
