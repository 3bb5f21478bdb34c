// The Files tab: the heads "Name", "Type", "Size", a 32-px gap and one head per destination
// ("Primary · Card A"; drives, then cloud accounts), a rule, and the list of file rows (36 px
// each, only the visible ones made). While the table exists it keeps the current file in view:
// when `current_row` changes and that row is not wholly visible, the row's top is put a third of
// the way down the view at once, within the ends of the list. A new transfer starts at the top.
import QtQuick
import QtQuick.Controls as C
import Korvel
import "progress_layout.js" as Lay

Item {
    id: root
    required property IngestProgress api

    readonly property real inner_width: Math.max(0, width - 48)
    readonly property real list_width: Math.max(inner_width, 50)
    // The heads share the width after the fixed columns equally, as the cells of every row do, so
    // each head stands over its column; a head too long for it elides. Worked out again when a
    // head comes or goes and when the width changes.
    property var head_widths: []
    function share_heads() {
        head_widths = Lay.equal_columns(inner_width - 622,
                                        Array(drive_heads.count + cloud_heads.count).fill(0))
    }
    onInner_widthChanged: share_heads()
    readonly property real min_width: 622 + 48

    // The scroll offset that keeps `row` in view, from the list's present offset and height. The
    // offsets count from the list's origin, which moves when rows before the view are removed.
    function scroll_target(row) {
        return list.originY + Lay.keep_in_view(row, list.contentY - list.originY, list.height,
                                                root.api.file_rows.count, 36)
    }

    Connections {
        target: root.api
        function onCurrent_row_changed() { list.contentY = root.scroll_target(root.api.current_row) }
        // A new transfer (the controller clears `finished` when it begins one) starts at the top
        // with rows made for it: the list would keep the last run's offset and its origin, moved
        // by the rows removed before the view, and show none or some of the new rows.
        function onFinished_changed() {
            if (root.api.finished) return
            list.model = null
            list.model = root.api.file_rows
            list.contentY = 0
        }
    }

    Item {
        objectName: "heads"
        x: 24
        width: root.inner_width
        height: 40

        BodyText { x: 0; width: 380; height: 40; text: "Name"; color: Theme.text_secondary }
        BodyText { x: 380; width: 120; height: 40; text: "Type"; color: Theme.text_secondary }
        BodyText {
            x: 500
            width: 90
            height: 40
            text: "Size"
            color: Theme.text_secondary
            horizontal_alignment: Text.AlignRight
        }
        Repeater {
            id: drive_heads
            model: root.api.drive_cards
            onItemAdded: root.share_heads()
            onItemRemoved: root.share_heads()
            BodyText {
                required property int index
                required property string role
                required property string name
                x: 622 + root.head_widths.slice(0, index).reduce((a, b) => a + b, 0)
                width: root.head_widths[index] || 0
                height: 40
                text: role + " · " + name
                color: Theme.text_secondary
            }
        }
        Repeater {
            id: cloud_heads
            model: root.api.cloud_cards
            onItemAdded: root.share_heads()
            onItemRemoved: root.share_heads()
            BodyText {
                required property int index
                required property string role
                required property string name
                readonly property int column: drive_heads.count + index
                x: 622 + root.head_widths.slice(0, column).reduce((a, b) => a + b, 0)
                width: root.head_widths[column] || 0
                height: 40
                text: role + " · " + name
                color: Theme.text_secondary
            }
        }
    }
    Rectangle {
        objectName: "rule"
        x: 24
        y: 40
        width: root.inner_width
        height: 1
        color: Theme.border
    }
    // The list's frame; the rows are drawn 2 px inside it.
    Item {
        objectName: "frame"
        x: 24
        y: 41
        width: root.list_width
        height: Math.max(0, root.height - 41)

        ListView {
            id: list
            objectName: "list"
            x: 2
            y: 2
            width: Math.max(0, parent.width - 4)
            height: Math.max(0, parent.height - 4)
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.api.file_rows
            Accessible.role: Accessible.List
            C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }

            delegate: FileRowView {
                required property var modelData
                required index
                width: list.width
                row: modelData
                current_row: root.api.current_row
            }
        }
    }
}
