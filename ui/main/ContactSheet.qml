// The contact sheet of the open folder tab: the toolbar (48 px, or 88 where it wraps to two rows)
// over a vertically scrolling list of rows of cells. It holds no media data: it shows
// SheetState.rows (one row per RowData, one Cell per entry of the row's cells model), writes back
// only its column count, its visible rows and the view choices of the toolbar, and reports every
// action through SheetState's callbacks. Its host gives it only its place and size.
//
// Geometry (c = SheetState.cell_size): the list's viewport is inset 2 px in the grid area, so its
// visible width Wv and height Hv are the area's less 4; rows are Wv wide and c + 82 high (the
// pitch P), their cells c wide at x = 16 + i × (c + 12), y = 6. Columns, and the first and one
// past the last visible row, are computed in double precision and rounded after conversion to
// single precision (Math.fround). Each is reported to SheetState when it changes; a sheet starts
// as one without a size (one column, no visible rows), so its creation alone reports nothing.
//
// Keys reaching the grid go to SheetState.key as names ("left", "right", "up", "down", "home",
// "end", "enter", "escape", "delete", "space"), as the letter or digit of the key while Ctrl (the
// command key) is held, else as the event's text; a false result lets the key go on to the
// window, as do modifier keys pressed alone. UI thread only.
import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root

    readonly property real cell_size: SheetState.cell_size
    readonly property real pitch: cell_size + 70 + 12
    readonly property real visible_width: grid.width - 4
    readonly property real visible_height: grid.height - 4
    // The list's scroll offset: 0 at the top, negative when scrolled down.
    readonly property real scroll_y: -list.contentY

    readonly property int columns: Math.max(
        Math.floor(Math.fround((visible_width - 32 + 12) / (cell_size + 12))), 1)
    readonly property int first_row: first_visible(scroll_y, pitch)
    readonly property int last_row: last_visible(scroll_y, pitch, visible_height)
    readonly property int scroll_request: SheetState.scroll_serial

    color: Theme.canvas
    clip: true
    implicitWidth: Layout.minimumWidth
    implicitHeight: toolbar.height + 50
    Layout.minimumWidth: Math.max(toolbar.narrow_minimum_width, 50)
    Layout.minimumHeight: toolbar.height + 50

    // The sheet starts as if it had no size yet (one column, no visible rows) and reports what
    // differs from that: at completion when it was created with its size, else when the host's
    // layout gives it one. Afterwards every change is reported; values computed while the sheet
    // is being created are not changes.
    property bool started: false
    Component.onCompleted: {
        mark_near()
        started = true
        if (columns !== 1) report_columns()
        if (first_row !== 0 || last_row !== 0) report_visible()
    }
    onColumnsChanged: if (started) report_columns()
    onFirst_rowChanged: {
        mark_near()
        if (started) report_visible()
    }
    onLast_rowChanged: {
        mark_near()
        if (started) report_visible()
    }

    // The rows that hold cells: [near_first, near_end), within one row of the visible ones.
    // Only the rows that enter or leave the band are told, so a scroll costs the screen's rows,
    // not the folder's; a row made later asks the band itself.
    property int near_first: 0
    property int near_end: 0
    function is_near(r) { return r >= near_first && r < near_end }
    function mark_near() {
        // Both ends computed afresh: a scroll that moves both marks the whole band at once, so
        // the strip of the row that leaves goes to the row that enters.
        marking = true
        const first = Math.max(first_visible(scroll_y, pitch) - 1, 0)
        const end = last_visible(scroll_y, pitch, visible_height) + 1
        const count = row_items.count
        for (let r = near_first; r < Math.min(near_end, count); ++r) {
            if (r >= first && r < end) continue
            const item = row_items.itemAt(r)
            if (item) item.near = false
        }
        near_first = first
        near_end = end
        for (let r = first; r < Math.min(end, count); ++r) {
            const item = row_items.itemAt(r)
            if (item) item.near = true
        }
        marking = false
        trim()
    }
    // Strips of cells given back by rows that left the band, for the rows that enter it; the
    // ones no row took are deleted once the band is settled.
    property var free_strips: []
    // What a cell shows while its strip has no model (the model is being deleted) or the cell is
    // past its strip's count (it is going): an empty cell. Left to its default value: Qt 6.4
    // cannot make a CellData of a JavaScript object.
    property cellData no_cell
    property bool marking: false
    function acquire(row) {
        if (row.strip) return
        const cells = row.cells
        const strip = free_strips.length > 0
            ? free_strips.pop()
            : strip_component.createObject(list, { parent: row, model: cells,
                                                   count: cells ? cells.count : 0 })
        strip.parent = row
        row.strip = strip
        if (strip.model !== cells) strip.show(cells)
    }
    function release(row) {
        if (!row.strip) return
        free_strips.push(row.strip)
        row.strip = null
        if (!marking) trim_later()
    }
    function trim() {
        while (free_strips.length > 0) free_strips.pop().destroy()
    }
    function trim_later() { Qt.callLater(trim) }

    onScroll_requestChanged: if (started) scroll_into_view(SheetState.scroll_row)

    function report_columns() {
        SheetState.columns = columns
        SheetState.layout_changed(columns)
    }

    function first_visible(y, p) { return Math.max(Math.floor(Math.fround(-y / p)), 0) }
    function last_visible(y, p, h) { return Math.ceil(Math.fround((h - y) / p)) }

    // Sends the current pair, computed afresh: when one change moves both ends, each of the two
    // reports carries the final pair.
    function report_visible() {
        const first = first_visible(scroll_y, pitch)
        const last = last_visible(scroll_y, pitch, visible_height)
        SheetState.first_visible_row = first
        SheetState.last_visible_row = last
        SheetState.visible_rows(first, last)
    }

    // Brings row r into view: its top to the top edge when it begins above the viewport, its
    // bottom (with its spacing) to the bottom edge when it ends below; unclamped.
    function scroll_into_view(r) {
        const top = pitch * r
        if (top < -scroll_y)
            list.contentY = top
        else if (top + pitch > visible_height - scroll_y)
            list.contentY = top + pitch - visible_height
    }

    readonly property var modifier_keys: [Qt.Key_Shift, Qt.Key_Control, Qt.Key_Alt, Qt.Key_Meta,
                                          Qt.Key_AltGr, Qt.Key_CapsLock, Qt.Key_Super_L,
                                          Qt.Key_Super_R]

    // The name SheetState.key receives for a key event.
    function key_name(event) {
        switch (event.key) {
        case Qt.Key_Left: return "left"
        case Qt.Key_Right: return "right"
        case Qt.Key_Up: return "up"
        case Qt.Key_Down: return "down"
        case Qt.Key_Home: return "home"
        case Qt.Key_End: return "end"
        case Qt.Key_Return:
        case Qt.Key_Enter: return "enter"
        case Qt.Key_Escape: return "escape"
        case Qt.Key_Backspace:
        case Qt.Key_Delete: return "delete"
        case Qt.Key_Space: return "space"
        }
        // With Ctrl held the text is a control character ("\u0001" for A): take the key's own.
        if ((event.modifiers & Qt.ControlModifier) !== 0) {
            if (event.key >= Qt.Key_A && event.key <= Qt.Key_Z)
                return String.fromCharCode(event.key).toLowerCase()
            if (event.key >= Qt.Key_0 && event.key <= Qt.Key_9)
                return String.fromCharCode(event.key)
        }
        return event.text
    }

    Toolbar {
        id: toolbar
        objectName: "toolbar"
        x: 0
        y: 0
        width: Math.max(root.width, narrow_minimum_width)
        sort_names: SheetState.sort_options
        counts: SheetState.type_counts
        rating_active: SheetState.rating_filter_on
        rating_mask: SheetState.rating_mask
        rating_title: SheetState.rating_caption
        label_active: SheetState.label_filter_on
        label_mask: SheetState.label_mask
        label_title: SheetState.label_caption
        onCell_sizeChanged: SheetState.cell_size = cell_size
        onView_changed: SheetState.view_changed()
        onFilter_any: (rating) => SheetState.filter_any(rating)
        onRating_toggled: (row) => SheetState.rating_toggled(row)
        onLabel_toggled: (row) => SheetState.label_toggled(row)
    }
    Binding {
        target: toolbar
        property: "cell_size"
        value: SheetState.cell_size
    }

    // The grid area: the keyboard's focus scope, below the toolbar.
    FocusScope {
        id: grid
        objectName: "grid"
        x: 0
        y: toolbar.height
        width: root.width
        // At least 50 px once the sheet has a size.
        height: root.height > 0 ? Math.max(root.height - toolbar.height, 50) : 0
        activeFocusOnTab: true

        Keys.onPressed: (event) => {
            // A modifier pressed alone names no key: it stays with the window.
            if (root.modifier_keys.indexOf(event.key) >= 0) {
                event.accepted = false
                return
            }
            event.accepted = SheetState.key(root.key_name(event),
                                            (event.modifiers & Qt.ShiftModifier) !== 0,
                                            (event.modifiers & Qt.ControlModifier) !== 0)
        }

        function take_focus() { forceActiveFocus(Qt.MouseFocusReason) }

        // Behind the list: a click on the bare background (the 2-px insets; below the last row
        // the list's own area below the rows does the same) focuses the grid and clears the
        // ring.
        MouseArea {
            objectName: "background"
            anchors.fill: parent
            onClicked: {
                grid.take_focus()
                SheetState.clear_ring()
            }
        }

        // The rows: row r at y = r × P in the scrolled content, always, whatever the model did
        // before (a list view would keep its items where they were when rows around the view
        // go away). Every row is a light item; its cells exist only while the row is within
        // one row of the visible ones, so the cells alive are bounded by the screen, not by the
        // folder.
        Flickable {
            id: list
            objectName: "rows"
            x: 2
            y: 2
            width: root.visible_width
            height: root.visible_height
            clip: true
            contentWidth: width
            contentHeight: SheetState.rows.count * root.pitch
            boundsBehavior: Flickable.StopAtBounds
            C.ScrollBar.vertical: C.ScrollBar {
                objectName: "sheet_scroll_bar"
                policy: C.ScrollBar.AsNeeded
            }

            // Fewer rows than the scroll position reaches (a filter, another tab): come back
            // within the rows instead of showing empty space.
            Connections {
                target: SheetState.rows
                function onCount_changed() {
                    const end = Math.max(0, list.contentHeight - list.height)
                    if (list.contentY > end) list.contentY = end
                }
            }

            // Below the last row (the list itself takes presses for flicking, so the
            // background's handling is repeated here).
            MouseArea {
                objectName: "below_rows"
                y: list.contentHeight
                width: list.width
                height: Math.max(0, list.height - list.contentHeight)
                onClicked: {
                    grid.take_focus()
                    SheetState.clear_ring()
                }
            }

            Repeater {
                id: row_items
                model: SheetState.rows
                MouseArea {
                    id: row
                    required property int index
                    required property var cells
                    // Set by the sheet for the rows it keeps cells for (not a binding: every
                    // row would evaluate it whenever the visible rows change).
                    property bool near: false
                    // The strip showing this row's cells while the row is near, else null.
                    property Item strip: null
                    Component.onCompleted: near = root.is_near(index)
                    Component.onDestruction: if (strip) root.release(row)
                    onIndexChanged: {
                        near = root.is_near(index)
                        root.trim_later()
                    }
                    onNearChanged: near ? root.acquire(row) : root.release(row)
                    // Another cells model for the row: its cells are made afresh.
                    onCellsChanged: if (strip && strip.model !== cells) strip.rebuild(cells)
                    objectName: "row_" + index
                    y: index * root.pitch
                    width: root.visible_width
                    height: root.pitch
                    visible: near
                    // A click that no cell takes (margins, gaps, the bands above and below).
                    onClicked: {
                        grid.take_focus()
                        SheetState.clear_ring()
                    }
                }
            }
        }

        // The cells of one near row, packed from the left: 16 px margin, 12 px between cells.
        // A strip is handed from a row that leaves the band to one that enters it, so scrolling
        // rewrites the cells' records instead of making and deleting the cells; strips are
        // owned by the list and shown as a child of their row.
        Component {
            id: strip_component
            Row {
                id: strip
                objectName: "cells"
                property var model: null
                property int count: 0
                x: 16
                y: 6
                spacing: 12

                // Shows another row's cells in the cells it has (made or deleted only where
                // the counts differ).
                function show(cells) {
                    const n = cells ? cells.count : 0
                    const changed = n !== count
                    if (n < count) count = n   // no cell reads past the new model's end
                    model = cells
                    count = n
                    if (changed) forceLayout()
                }
                // Shows `cells` in cells made afresh.
                function rebuild(cells) {
                    count = 0
                    show(cells)
                }
                // The record cell i shows: an empty one past the strip's count, where cells
                // that are going (a shorter model, a rebuild) are still alive a moment longer.
                function record(i) {
                    return model && i < count ? model.get(i) : root.no_cell
                }
                // Reads the records of cells first to last again (after a change in place).
                function reload(first, last) {
                    const end = Math.min(last + 1, count, model ? model.count : 0)
                    for (let i = first; i < end; ++i) {
                        const c = cell_items.itemAt(i)
                        if (c) c.data = Qt.binding(() => strip.record(c.index))
                    }
                }

                Connections {
                    target: strip.model
                    function onDataChanged(top_left, bottom_right) {
                        strip.reload(top_left.row, bottom_right.row)
                    }
                    function onCount_changed() {
                        strip.count = strip.model.count
                        strip.reload(0, strip.count - 1)
                        strip.forceLayout()
                    }
                    function onRowsInserted() { strip.reload(0, strip.count - 1) }
                    function onRowsRemoved() { strip.reload(0, strip.count - 1) }
                    function onRowsMoved() { strip.reload(0, strip.count - 1) }
                }

                Repeater {
                    id: cell_items
                    model: strip.count
                    Cell {
                        required property int index
                        objectName: "cell_" + index
                        width: root.cell_size
                        data: strip.record(index)
                        onActivate: (i, shift, command) => {
                            grid.take_focus()
                            SheetState.activate(i, shift, command)
                        }
                        onOpen_info: (i) => SheetState.open_info(i)
                        onOpen_loupe: (i) => SheetState.open_loupe(i)
                        onCycle_label: (i) => SheetState.cycle_label(i)
                        onSet_rating: (i, stars) => SheetState.set_rating(i, stars)
                    }
                }
            }
        }

        // Only while there are no rows: "Loading…" during the folder's read, else the
        // controller's empty text; centred across the sheet and in the grid area.
        Loader {
            objectName: "empty_slot"
            active: SheetState.rows.count === 0
            x: (root.width - width) / 2
            y: (grid.height - height) / 2
            sourceComponent: BodyText {
                objectName: "empty_text"
                text: SheetState.loading ? "Loading…" : SheetState.empty_text
                color: Theme.text_secondary
                width: implicitWidth
                height: implicitHeight
            }
        }
    }
}
