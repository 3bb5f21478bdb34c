// Library chips in wrapping lines: one Chip per string of `chips`, then, while `more_count` > 0,
// a MoreChip "+{more_count} more" that raises `more_clicked`. Items keep their own width and
// 28 px height and are packed from the left, 8 apart, lines 8 apart below 8 px at the top; an
// item that does not fit into what is left of a line starts the next. `implicitHeight` is the
// height the lines need at the flow's width. Given more height than that, the spare height
// below the top padding is shared equally among the lines, each item staying at its line's top.
import QtQuick
import Korvel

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
        const starts = []  // [x, line] per item
        let line = 0, x = 0
        for (let i = 0; i < n; ++i) {
            const w = item_width(i)
            if (i > 0 && x + 8 + w > root.width) {
                line += 1
                x = 0
            } else if (i > 0) {
                x += 8
            }
            starts.push([x, line])
            x += w
        }
        const count = n > 0 ? line + 1 : 0
        const need = count > 0 ? 8 + 28 * count + 8 * (count - 1) : 0
        const extra = count > 0 ? Math.max(0, root.height - need) / count : 0
        root.places = starts.map(s => [s[0], 8 + s[1] * (36 + extra)])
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
