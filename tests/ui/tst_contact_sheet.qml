import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// ContactSheet: columns and visible rows with their reports, scrolling a row into view, the key
// names, the rows and their cells (positions, instances kept across updates), clicks beside the
// cells, and the loading and empty text.
Item {
    id: tc
    width: 1100
    height: 900

    // Keys the sheet rejects arrive here.
    property var passed: []
    Keys.onPressed: (event) => { passed.push(event.key) }

    Component { id: sheetC; ContactSheet { x: 0; y: 0 } }
    Component { id: barC; Toolbar {} }

    // One spy per SheetState callback for the whole run (a spy on a global object outlives its
    // own destruction in its connection), cleared by each test that uses it.
    readonly property var spies: ({})
    Repeater {
        model: ["layout_changed", "visible_rows", "clear_ring", "activate", "open_info",
                "open_loupe", "cycle_label", "set_rating"]
        Item {
            required property string modelData
            SignalSpy {
                target: SheetState
                signalName: modelData
                Component.onCompleted: tc.spies[modelData] = this
            }
        }
    }

    TestCase {
        name: "ContactSheet"
        when: windowShown

        function record(fields) {
            return Probe.record("korvel::bridge::CellData", fields)
        }
        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function args(s, i) { return Array.prototype.slice.call(s.signalArguments[i]) }
        function spy(signal) {
            const s = tc.spies[signal]
            s.clear()
            return s
        }
        // `n` rows of `per_row` photos with display indices counted from 0.
        function rows(n, per_row) {
            const out = []
            for (let r = 0; r < n; ++r) {
                const cells = []
                for (let i = 0; i < per_row; ++i)
                    cells.push(record({ index: r * per_row + i, line1: "IMG_" + (r * per_row + i) }))
                out.push(cells)
            }
            return out
        }
        // A sheet whose grid area has visible width `wv` and visible height `hv`. Sheets are
        // destroyed (and the deletion run) before SheetState is reset, so that no sheet of an
        // earlier test answers the reset.
        property var sheets: []
        // A sheet whose list shows wv × hv: the toolbar's height (one row or two at that width)
        // is measured on a toolbar of its own, so that the sheet is created with its size;
        // sheet(-4, -52) is one without a size.
        function sheet(wv, hv) {
            const probe = barC.createObject(tc, { width: wv + 4 })
            const bar_height = wv + 4 > 0 ? probe.height : 48
            probe.destroy()
            const s = sheetC.createObject(tc, { width: wv + 4, height: hv + 4 + bar_height })
            sheets.push(s)
            return s
        }
        function row_item(s, r) { return find(find(s, "rows"), "row_" + r) }
        function cell_item(s, r, i) { return find(row_item(s, r), "cell_" + i) }
        // A cell's place in its row.
        function cell_x(s, r, i) { return cell_item(s, r, i).mapToItem(row_item(s, r), 0, 0).x }

        function cleanup() {
            for (const s of sheets) s.destroy()
            sheets = []
            wait(0)
            SheetDriver.set_rows([])
            SheetDriver.clear_keys()
            SheetState.cell_size = 160
            SheetState.columns = 1
            SheetState.first_visible_row = 0
            SheetState.last_visible_row = 0
            SheetState.loading = false
            SheetState.empty_text = "No photos in this folder."
            SheetState.scroll_row = 0
            SheetState.scroll_serial = 0
            tc.passed = []
            mouseMove(tc, 1090, 890)
        }

        function test_columns_data() {
            return [
                { tag: "300 wide", wv: 300, cell: 160, columns: 1 },
                { tag: "364 wide", wv: 364, cell: 160, columns: 2 },
                { tag: "707 wide", wv: 707, cell: 160, columns: 3 },
                { tag: "708 wide", wv: 708, cell: 160, columns: 4 },
                { tag: "smallest cells at 1000", wv: 1000, cell: 96, columns: 9 },
                { tag: "narrower than a cell", wv: 100, cell: 160, columns: 1 },
                { tag: "no width at all", wv: -4, cell: 256, columns: 1 },
            ]
        }
        function test_columns(d) {
            SheetState.cell_size = d.cell
            const layouts = spy("layout_changed")
            const reports = spy("visible_rows")
            const s = sheet(-4, -52)   // no size yet, as in its host before the first layout
            compare([s.columns, s.first_row, s.last_row], [1, 0, 0])
            compare(layouts.count + reports.count, 0, "creating the sheet reports nothing")
            s.width = d.wv + 4
            s.height = 552
            compare(s.columns, d.columns)
            compare(layouts.count, d.columns === 1 ? 0 : 1, "only a changed count is reported")
            compare(SheetState.columns, d.columns)
        }

        function test_a_sheet_opens_without_a_warning() {
            failOnWarning(/Unable to assign/)
            failOnWarning(/ContactSheet\.qml/)
            SheetDriver.set_rows(rows(3, 4))
            const s = sheet(1000, 500)
            verify(cell_item(s, 0, 0))
        }

        // A filter that leaves fewer items: a row shows a shorter cells model in cells made
        // afresh, and the cells that go read nothing past the end of the new model, also after
        // their records were replaced in place (a thumbnail or a mark that arrived).
        function test_fewer_cells_without_a_warning() {
            failOnWarning(/Unable to assign/)
            SheetDriver.set_rows([rows(1, 7)[0], rows(1, 2)[0]])
            const s = sheet(1400, 800)
            verify(cell_item(s, 1, 1))
            for (let i = 0; i < 7; ++i)
                SheetDriver.set_cell(0, i, record({ index: i, line1: "IMG_" + i, selected: true }))
            SheetDriver.set_rows([rows(1, 3)[0]])
            wait(50)
            // The row is laid out again at the view's next polish, however late that comes.
            tryVerify(() => cell_item(s, 0, 3) === null && cell_item(s, 0, 2) !== null)
            compare(cell_item(s, 0, 2).data.line1, "IMG_2")
            compare(cell_item(s, 0, 3), null)
            compare(row_item(s, 1), null)
        }

        function test_a_sheet_made_with_its_size_reports_it_once() {
            const layouts = spy("layout_changed")
            const reports = spy("visible_rows")
            sheet(1000, 500)
            compare(layouts.count, 1)
            compare(args(layouts, 0), [5])
            compare(reports.count, 1)
            compare(args(reports, 0), [0, 3])
            compare([SheetState.columns, SheetState.first_visible_row,
                     SheetState.last_visible_row], [5, 0, 3])
        }

        function test_column_reports_follow_changes_only() {
            const layouts = spy("layout_changed")
            const watch = createTemporaryObject(connC, tc)
            const s = sheet(300, 500)
            compare(layouts.count, 0, "one column is where a sheet starts")
            s.width = 708 + 4
            compare(layouts.count, 1)
            compare(args(layouts, 0), [4])
            compare(watch.seen, [4], "SheetState.columns is written before the callback")
            s.width = 720 + 4
            compare(layouts.count, 1, "an unchanged count is not reported")
            SheetState.cell_size = 96
            compare(layouts.count, 2, "the cell size alone changes the count")
            compare(args(layouts, 1), [6])
            compare(SheetState.columns, 6)
        }
        Component {
            id: connC
            Connections {
                property var seen: []
                target: SheetState
                function onLayout_changed(n) { seen.push(SheetState.columns) }
            }
        }

        function test_visible_rows_data() {
            return [
                { tag: "at the top", y: 0, first: 0, last: 3 },
                { tag: "scrolled by one pitch", y: 242, first: 1, last: 4 },
                { tag: "scrolled by one pitch less one", y: 241, first: 0, last: 4 },
            ]
        }
        function test_visible_rows(d) {
            SheetDriver.set_rows(rows(12, 5))
            const s = sheet(1000, 500)
            compare(s.pitch, 242)
            const list = find(s, "rows")
            list.contentY = d.y
            compare([s.first_row, s.last_row], [d.first, d.last])
        }

        function test_visible_row_reports() {
            SheetDriver.set_rows(rows(12, 5))
            const s = sheet(1000, 500)
            const reports = spy("visible_rows")
            const list = find(s, "rows")
            list.contentY = 242
            compare(reports.count, 2, "both ends moved: one report each, with the final pair")
            compare(args(reports, 0), [1, 4])
            compare(args(reports, 1), [1, 4])
            compare([SheetState.first_visible_row, SheetState.last_visible_row], [1, 4])
            list.contentY = 250
            compare(reports.count, 2, "an unchanged pair is not reported")
            SheetDriver.set_rows(rows(20, 5))
            compare(reports.count, 2, "new rows that leave the pair alone are not reported")
            s.height += 250
            compare(reports.count, 3)
            compare(args(reports, 2), [1, 5])
            SheetState.cell_size = 96   // the pitch alone: 178
            verify(reports.count > 3)
            compare(args(reports, reports.count - 1), [Math.floor(list.contentY / 178),
                                                       Math.ceil((750 + list.contentY) / 178)])
        }

        function test_visible_rows_one_pitch_high() {
            SheetDriver.set_rows(rows(12, 5))
            const s = sheet(1000, 242)
            compare([s.first_row, s.last_row], [0, 1])
            find(s, "rows").contentY = 10
            compare([s.first_row, s.last_row], [0, 2])
        }

        function test_scroll_into_view() {
            SheetDriver.set_rows(rows(10, 5))
            const s = sheet(1000, 500)
            const list = find(s, "rows")
            const steps = [
                { row: 3, from: 0, to: 468, why: "below: its bottom to the bottom edge" },
                { row: 3, from: 468, to: 468, why: "fully visible: no scroll" },
                { row: 1, from: 468, to: 242, why: "above: its top to the top edge" },
                { row: 3, from: 0, to: 468, why: "the same row again scrolls again" },
                { row: 12, from: 0, to: 2646, why: "set as computed, unclamped" },
            ]
            for (const step of steps) {
                list.contentY = step.from
                SheetState.scroll_row = step.row
                compare(list.contentY, step.from, "the row alone does not scroll")
                SheetState.scroll_serial += 1
                compare(list.contentY, step.to, step.why)
            }
        }

        function test_cells_exist_only_near_the_visible_rows() {
            SheetDriver.set_rows(rows(40, 5))
            const s = sheet(1000, 500)   // rows 0 to 2 on screen
            verify(cell_item(s, 3, 0) !== null, "one row beyond the visible ones")
            compare(cell_item(s, 4, 0), null)
            compare(cell_item(s, 39, 0), null)
            find(s, "rows").contentY = 30 * 242
            compare([s.first_row, s.last_row], [30, 33])
            for (const r of [29, 30, 33]) verify(cell_item(s, r, 4) !== null, "row " + r)
            compare(cell_item(s, 28, 0), null)
            compare(cell_item(s, 0, 0), null)
            compare(row_item(s, 30).y, 30 * 242)
            compare(find(s, "rows").contentHeight, 40 * 242)
        }

        function test_fewer_rows_keep_the_view_within_them() {
            SheetDriver.set_rows(rows(20, 5))
            const s = sheet(1000, 500)
            const list = find(s, "rows")
            list.contentY = 3000
            SheetDriver.set_rows(rows(10, 5))
            compare(list.contentY, 10 * 242 - 500)
            compare([s.first_row, s.last_row], [7, 10])
            compare(row_item(s, 9).y, 9 * 242, "rows keep their places")
            SheetDriver.set_rows(rows(1, 5))
            compare(list.contentY, 0)
            compare(row_item(s, 0).y, 0)
        }

        function test_keys_data() {
            return [
                { tag: "shift down", key: Qt.Key_Down, mods: Qt.ShiftModifier, got: "down|1|0" },
                { tag: "ctrl up", key: Qt.Key_Up, mods: Qt.ControlModifier, got: "up|0|1" },
                { tag: "left", key: Qt.Key_Left, mods: Qt.NoModifier, got: "left|0|0" },
                { tag: "right", key: Qt.Key_Right, mods: Qt.NoModifier, got: "right|0|0" },
                { tag: "ctrl a", key: Qt.Key_A, mods: Qt.ControlModifier, got: "a|0|1" },
                { tag: "ctrl shift d", key: Qt.Key_D, mods: Qt.ControlModifier | Qt.ShiftModifier,
                  got: "d|1|1" },
                { tag: "ctrl 3", key: Qt.Key_3, mods: Qt.ControlModifier, got: "3|0|1" },
                { tag: "plain a", key: Qt.Key_A, mods: Qt.NoModifier, got: "a|0|0" },
                { tag: "digit", key: Qt.Key_4, mods: Qt.NoModifier, got: "4|0|0" },
                { tag: "return", key: Qt.Key_Return, mods: Qt.NoModifier, got: "enter|0|0" },
                { tag: "enter", key: Qt.Key_Enter, mods: Qt.KeypadModifier, got: "enter|0|0" },
                { tag: "escape", key: Qt.Key_Escape, mods: Qt.NoModifier, got: "escape|0|0" },
                { tag: "backspace", key: Qt.Key_Backspace, mods: Qt.NoModifier,
                  got: "delete|0|0" },
                { tag: "delete", key: Qt.Key_Delete, mods: Qt.NoModifier, got: "delete|0|0" },
                { tag: "space", key: Qt.Key_Space, mods: Qt.NoModifier, got: "space|0|0" },
                { tag: "home", key: Qt.Key_Home, mods: Qt.NoModifier, got: "home|0|0" },
                { tag: "end", key: Qt.Key_End, mods: Qt.NoModifier, got: "end|0|0" },
                { tag: "comma", key: Qt.Key_Comma, mods: Qt.NoModifier, got: ",|0|0" },
            ]
        }
        function test_keys(d) {
            SheetDriver.record_keys(true)
            const s = sheet(1000, 500)
            find(s, "grid").forceActiveFocus()
            keyClick(d.key, d.mods)
            compare(SheetDriver.keys, [d.got], "modifiers pressed alone are not keys")
            const modifiers = [Qt.Key_Shift, Qt.Key_Control]
            compare(tc.passed.filter(k => modifiers.indexOf(k) < 0), [],
                    "a used key stops at the sheet")
            compare(tc.passed.length, ((d.mods & Qt.ShiftModifier) ? 1 : 0)
                                      + ((d.mods & Qt.ControlModifier) ? 1 : 0),
                    "the modifiers alone go on to the window")
        }

        function test_rejected_keys_reach_the_window() {
            const s = sheet(1000, 500)
            find(s, "grid").forceActiveFocus()
            keyClick(Qt.Key_Left)
            compare(tc.passed, [Qt.Key_Left], "without a handler every key is rejected")
            SheetDriver.record_keys(false)
            keyClick(Qt.Key_X)
            compare(SheetDriver.keys, ["x|0|0"])
            compare(tc.passed, [Qt.Key_Left, Qt.Key_X])
        }

        function test_rows_and_cells() {
            SheetDriver.set_rows([...rows(3, 5), rows(1, 2)[0]])
            const s = sheet(1000, 1000)
            const list = find(s, "rows")
            compare([list.x, list.y, list.width, list.height], [2, 2, 1000, 1000])
            for (let r = 0; r < 4; ++r) {
                const row = row_item(s, r)
                compare([row.y, row.width, row.height], [r * 242, 1000, 242])
            }
            const xs = []
            for (let i = 0; i < 5; ++i) {
                const c = cell_item(s, 0, i)
                compare([c.mapToItem(row_item(s, 0), 0, 0).y, c.width, c.height], [6, 160, 230])
                xs.push(cell_x(s, 0, i))
            }
            compare(xs, [16, 188, 360, 532, 704])
            compare([cell_x(s, 3, 0), cell_x(s, 3, 1)], [16, 188],
                    "a short last row keeps its cells packed from the left")
            compare(cell_item(s, 3, 2), null)
            compare(cell_item(s, 1, 2).data.line1, "IMG_7")
        }

        function test_a_replaced_cell_keeps_the_other_instances() {
            SheetDriver.set_rows(rows(2, 5))
            const s = sheet(1000, 600)
            const before = []
            for (let i = 0; i < 5; ++i) before.push(cell_item(s, 0, i))
            const model = SheetDriver.cells_of(0)
            mouseMove(before[0], 80, 100)
            verify(before[0].hovered)
            SheetDriver.set_cell(0, 2, record({ index: 2, line1: "renamed", rating: 4 }))
            compare(SheetDriver.cells_of(0), model)
            for (let i = 0; i < 5; ++i) verify(cell_item(s, 0, i) === before[i], "cell " + i)
            compare(before[2].data.line1, "renamed")
            compare(before[2].data.rating, 4)
            verify(before[0].hovered, "the hovered neighbour keeps its hover")
            SheetDriver.set_cell(0, 0, record({ index: 0, line1: "hovered one", selected: true }))
            verify(cell_item(s, 0, 0) === before[0])
            verify(before[0].hovered, "the replaced cell itself keeps its hover")
            // Another cells model for the row rebuilds that row alone.
            const other = cell_item(s, 1, 0)
            SheetDriver.replace_row(0, rows(1, 5)[0])
            verify(cell_item(s, 0, 0) !== before[0])
            verify(cell_item(s, 1, 0) === other)
        }

        function test_a_new_cell_size_rebuilds_nothing() {
            SheetDriver.set_rows(rows(3, 3))
            const s = sheet(1000, 1200)
            const rows_before = [row_item(s, 0), row_item(s, 1), row_item(s, 2)]
            const cells_before = []
            for (let i = 0; i < 3; ++i) cells_before.push(cell_item(s, 1, i))
            SheetState.cell_size = 256
            tryCompare(row_item(s, 2), "y", 2 * 338)
            for (let r = 0; r < 3; ++r) {
                verify(row_item(s, r) === rows_before[r])
                compare([row_item(s, r).y, row_item(s, r).height], [r * 338, 338])
            }
            for (let i = 0; i < 3; ++i) {
                const c = cell_item(s, 1, i)
                verify(c === cells_before[i])
                tryCompare(c, "width", 256)
                tryVerify(() => cell_x(s, 1, i) === 16 + i * 268)
                compare(c.height, 326)
            }
        }

        function test_clicks_beside_the_cells() {
            SheetDriver.set_rows(rows(2, 3))
            const s = sheet(1000, 800)
            const rings = spy("clear_ring")
            const activations = spy("activate")
            const grid = find(s, "grid")
            const row = row_item(s, 0)
            const places = [[16 + 160 + 6, 100, "the gap between two cells"],
                            [8, 100, "the left margin"], [800, 100, "right of the last cell"],
                            [100, 3, "the band above the cells"], [100, 239, "the band below"]]
            let n = 0
            for (const [x, y, what] of places) {
                s.forceActiveFocus()
                mouseClick(row, x, y)
                compare(rings.count, ++n, what)
                verify(grid.activeFocus, "the click focuses the grid: " + what)
            }
            compare(activations.count, 0)
            s.forceActiveFocus()
            mouseClick(cell_item(s, 0, 1), 80, 200, Qt.LeftButton, Qt.ShiftModifier)
            compare(activations.count, 1)
            compare(args(activations, 0), [1, true, false])
            compare(rings.count, n, "a click on a cell does not clear the ring")
            verify(grid.activeFocus, "activating a cell focuses the grid")
            s.forceActiveFocus()
            mouseClick(grid, 500, 700)   // below the last row
            compare(rings.count, n + 1)
            verify(grid.activeFocus)
        }

        function test_cell_callbacks_reach_sheet_state() {
            SheetDriver.set_rows([[record({ index: 7, kind: 1, rating: 1, label: 2 })]])
            const s = sheet(1000, 600)
            const c = cell_item(s, 0, 0)
            const calls = []
            for (const name of ["open_info", "open_loupe", "cycle_label", "set_rating"])
                calls.push(spy(name))
            mouseMove(c, 80, 80)
            mouseClick(find(c, "info_button").item, 16, 16)
            mouseClick(find(c, "loupe_button").item, 16, 16)
            mouseClick(find(c, "swatch"), 12, 6)
            mouseClick(find(c, "stars"), 3 * 15 - 9, 6)
            compare(args(calls[0], 0), [7])
            compare(args(calls[1], 0), [7])
            compare(args(calls[2], 0), [7])
            compare(args(calls[3], 0), [7, 3])
        }

        function test_empty_text() {
            SheetState.empty_text = "Nothing matches the filter."
            SheetState.loading = true
            const s = sheet(1000, 500)
            const text = () => find(s, "empty_slot").item
            compare(text().text, "Loading…")
            verify(Qt.colorEqual(text().color, Theme.text_secondary))
            const slot = find(s, "empty_slot")
            fuzzyCompare(slot.x, (s.width - text().width) / 2, 0.01)
            fuzzyCompare(slot.y, (find(s, "grid").height - text().height) / 2, 0.01)
            SheetState.loading = false
            compare(text().text, "Nothing matches the filter.")
            SheetDriver.set_rows(rows(1, 1))
            compare(text(), null, "gone with the first row")
            SheetDriver.set_rows([])
            compare(text().text, "Nothing matches the filter.")
        }

        function test_geometry_and_colours() {
            const s = sheet(996, 596)
            // 1000 px are too narrow for the toolbar's one row: it wraps to two.
            compare(s.Layout.minimumHeight, 88 + 50)
            compare(s.Layout.minimumWidth, find(s, "toolbar").narrow_minimum_width)
            compare([find(s, "toolbar").y, find(s, "toolbar").height], [0, 88])
            const grid = find(s, "grid")
            compare([grid.y, grid.width, grid.height], [88, 1000, 600])
            s.width = 1280
            compare(s.Layout.minimumHeight, 98)
            compare([find(s, "toolbar").y, find(s, "toolbar").height], [0, 48])
            compare([grid.y, grid.width, grid.height], [48, 1280, 640])
            s.width = 1000
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(s.color, Theme.canvas))
            }
            Theme.dark = false
            s.height = 60
            compare(grid.height, 50, "the grid area keeps 50 px")
        }
    }
}
