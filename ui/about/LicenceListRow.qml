// One row of the licences list: the group heading while the record has one (32 px, bottom-left,
// 8 px in), then the entry as a SidebarRow, selected while its id is the selected id. A click on
// the entry (not the heading) raises `select` with the id.
import QtQuick
import Korvel

Column {
    id: root
    property var record: ({})
    property string selected_id: ""
    signal select(string id)

    readonly property string heading: record ? record.group || "" : ""

    Loader {
        objectName: "heading"
        active: root.heading !== ""
        visible: active
        width: root.width
        height: active ? 32 : 0
        sourceComponent: Item {
            CaptionText {
                x: 8
                width: Math.max(0, root.width - 8)
                height: 32
                horizontal_alignment: Text.AlignLeft
                vertical_alignment: Text.AlignBottom
                text: root.heading
            }
        }
    }
    SidebarRow {
        objectName: "entry"
        width: root.width
        item: root.record
        selected: root.record ? root.record.id === root.selected_id : false
        onClicked: root.select(root.record.id)
    }
}
