// Library chips in wrapping lines: one Chip per string of `chips`, then, while `more_count` > 0,
// a MoreChip "+{more_count} more" that raises `more_clicked`. Items keep their own width and
// 28 px height and are packed from the left, 8 apart, lines 8 apart below 8 px at the top; an
// item that does not fit into what is left of a line starts the next (flow_layout.js).
// `implicitHeight` is the height the lines need at the flow's width. Given more height than that
// (the 156 px view of all chips), the spare height below the top padding is shared equally among
// the lines, so the lines move apart; each item stays at the top of its line.
import QtQuick
import Korvel
import "../widgets/flow_layout.js" as FlowLayout

Item {
    id: root
    property var chips: []
    property int more_count: 0
    signal more_clicked()

    readonly property int line_count: lines
    // Top-left corner of every item, chips first and the more chip last: [[x, y], ...].
    property var places: []
    property int lines: 0

    implicitHeight: lines > 0 ? 8 + 28 * lines + 8 * (lines - 1) : 0

    function item_width(i) {
        const it = i < repeater.count ? repeater.itemAt(i) : more.item
        return it ? it.implicitWidth : 0
    }
    function relayout() {
        const n = repeater.count + (more.item ? 1 : 0)
        const items = []
        for (let i = 0; i < n; ++i) items.push({ w: item_width(i), h: 28 })
        const flow = FlowLayout.place(items, root.width, 8, 0)
        const count = n > 0 ? Math.round((flow.height + 8) / 36) : 0
        const need = count > 0 ? 8 + 28 * count + 8 * (count - 1) : 0
        const extra = count > 0 ? Math.max(0, root.height - need) / count : 0
        root.places = flow.items.map(p => [p.x, 8 + p.y + Math.round(p.y / 36) * extra])
        root.lines = count
    }

    onWidthChanged: relayout()
    onHeightChanged: relayout()
    onChipsChanged: relayout()

    Repeater {
        id: repeater
        model: root.chips
        Chip {
            required property int index
            required property var modelData
            text: String(modelData)
            width: implicitWidth
            x: root.places[index] ? root.places[index][0] : 0
            y: root.places[index] ? root.places[index][1] : 8
            onImplicitWidthChanged: root.relayout()
        }
        onItemAdded: root.relayout()
        onItemRemoved: root.relayout()
    }
    Loader {
        id: more
        objectName: "more_chip"
        active: root.more_count > 0
        visible: active
        readonly property var place: root.places[repeater.count]
        x: place ? place[0] : 0
        y: place ? place[1] : 8
        width: item ? item.implicitWidth : 0
        height: 28
        sourceComponent: MoreChip {
            count: root.more_count
            onClicked: root.more_clicked()
            onImplicitWidthChanged: root.relayout()
        }
        onLoaded: root.relayout()
        onActiveChanged: if (!active) root.relayout()
    }
}
