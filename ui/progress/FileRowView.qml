// One file of the Files table, 36 px high: name (monospaced, elided at 380 px), type icon and
// word, size, a 32-px gap, then one cell per destination sharing the rest of the width. The row
// of the file being copied (`index` equal to `current_row`) has the accent tint behind it.
import QtQuick
import Korvel
import "progress_layout.js" as Lay

Item {
    id: root
    property fileRow row
    property int index: -1
    property int current_row: -1

    readonly property int kind: row.kind
    // The cells share the width after the fixed columns equally, as the heads do, so the columns
    // line up down the table; a cell in progress never gets less than its text needs. Worked out
    // again when a cell comes, goes or changes its needs, and when the width changes.
    property var cell_widths: []
    function share_cells() {
        const mins = []
        for (let i = 0; i < cells.count; ++i) {
            const c = cells.itemAt(i)
            mins.push(c ? c.min_width : 0)
        }
        cell_widths = Lay.equal_columns(width - 622, mins)
    }
    onWidthChanged: share_cells()

    objectName: "file_row"
    height: 36

    Rectangle {
        objectName: "highlight"
        anchors.fill: parent
        radius: 6
        color: root.index >= 0 && root.index === root.current_row ? Theme.accent_soft
                                                                  : "transparent"
    }
    MonoText {
        objectName: "name"
        x: 0
        width: 380
        height: 36
        text: root.row.name
        vertical_alignment: Text.AlignVCenter
        overflow: Text.ElideRight
    }
    Icon {
        objectName: "type_icon"
        x: 380
        y: 10
        width: 16
        height: 16
        source: root.kind === 0 ? "progress_photo" : root.kind === 1 ? "progress_video"
                                                                     : "progress_audio"
        color: Theme.text_secondary
    }
    BodyText {
        objectName: "type"
        x: 404
        width: 96
        height: 36
        text: root.kind === 0 ? "Photo" : root.kind === 1 ? "Video" : "Audio"
    }
    MonoText {
        objectName: "size"
        x: 500
        width: 90
        height: 36
        text: root.row.size
        color: Theme.text_secondary
        horizontal_alignment: Text.AlignRight
        vertical_alignment: Text.AlignVCenter
    }
    Repeater {
        id: cells
        model: root.row.cells
        onItemAdded: root.share_cells()
        onItemRemoved: root.share_cells()
        DestCellView {
            required property var modelData
            required property int index
            x: {
                let at = 622
                for (let i = 0; i < index; ++i) at += root.cell_widths[i] || 0
                return at
            }
            width: root.cell_widths[index] || 0
            cell: modelData
            onMin_widthChanged: root.share_cells()
        }
    }
}
