import QtQuick
import QtTest
import KorvelTest
import Korvel
import "progress_helpers.js" as H

// The Files table of the ingest progress window: its heads, the rows and their destination cells
// in every state, and keeping the current file in view.
Item {
    id: tc
    width: 100
    height: 100

    Component { id: apiC; IngestProgress {} }
    Component { id: winC; ProgressWindow { visible: true; width: 1280; height: 800 } }

    TestCase {
        name: "ProgressFiles"
        when: windowShown

        property var opened: []

        function open(steps) {
            const api = apiC.createObject(null)
            const win = winC.createObject(tc, { api: api })
            opened.push([win, api])
            if (steps) play(win, steps)
            return win
        }
        function play(win, steps) { compare(Scenario.play(win.api, steps), "") }
        function find(win, name) { return H.find(win.contentItem, name) }
        function cleanup() {
            for (const [win, api] of opened) win.destroy()
            wait(0)
            for (const [win, api] of opened) api.destroy()
            opened = []
            Theme.dark = false
        }
        function list(win) { return find(win, "list") }
        // The row view showing model row `i`, once the list has made it.
        function row(win, i) {
            const l = list(win)
            l.forceLayout()
            const rows = H.find_all(l.contentItem, "file_row").filter(r => r.index === i && r.visible)
            return rows.length ? rows[0] : null
        }
        function cells(r) {
            return H.find_all(r, "cell").sort((a, b) => a.x - b.x)
        }
        function card(role, name) { return { role: role, name: name, path: "/x", status: "Writing" } }

        // The list's visible height made 360 px.
        function open_360(rows) {
            const win = open([H.file_rows(rows, 1)])
            const footer = find(win, "footer").height
            const h = 442 + 41 + 364 + 1 + footer
            win.height = h
            tryCompare(list(win), "height", 360)
            return win
        }

        function test_keep_in_view_data() {
            return [
                { tag: "row 10 from the top", n: 18, row: 10, expect: 240 },
                { tag: "a move inside the view", n: 18, before: 2, row: 3, expect: 0 },
                { tag: "lower edge exactly on the bottom", n: 18, row: 9, expect: 0 },
                { tag: "upper edge above the top", n: 40, offset: 200, row: 5, expect: 60 },
                { tag: "upper edge exactly on the top", n: 40, offset: 180, row: 5, expect: 180 },
                { tag: "no current row", n: 40, before: 12, offset: 100, row: -1, expect: 100 },
                { tag: "near the end", n: 40, row: 38, expect: 40 * 36 - 360 },
                { tag: "beyond the last row", n: 40, row: 45, expect: 40 * 36 - 360 },
                { tag: "near the start", n: 40, offset: 300, row: 2, expect: 0 },
                { tag: "a short list", n: 5, row: 12, expect: 0 },
                { tag: "row 0 of a fresh transfer", n: 40, row: 0, expect: 0 },
            ]
        }
        function test_keep_in_view(data) {
            const win = open_360(data.n)
            const l = list(win)
            if (data.before !== undefined) play(win, [{ set: { current_row: data.before } }])
            if (data.offset !== undefined) l.contentY = data.offset
            compare(l.contentY, data.offset || 0)
            play(win, [{ set: { current_row: data.row } }])
            compare(l.contentY, data.expect)
            compare(find(win, "files_table").item.scroll_target(data.row), data.expect,
                    "the view was already where the rule puts it")
        }

        function test_no_scroll_for_the_value_found_at_creation() {
            const win = open_360(40)
            play(win, [{ set: { selected_tab: 1 } }, { set: { current_row: 30 } }, { set: { selected_tab: 0 } }])
            compare(list(win).contentY, 0)
            verify(row(win, 0))
            play(win, [{ set: { current_row: 31 } }])
            compare(list(win).contentY, 31 * 36 - 120)
        }

        function test_log_and_back_is_at_the_top() {
            const win = open_360(40)
            play(win, [{ set: { current_row: 10 } }])
            compare(list(win).contentY, 240)
            play(win, [{ set: { selected_tab: 1 } }, { set: { selected_tab: 0 } }])
            compare(list(win).contentY, 0)
            verify(row(win, 10).children[0].color !== "transparent")
        }

        function test_heads_data() {
            return [
                { tag: "two drives and a cloud", drives: [card("Primary", "Card A"), card("Backup", "RAID")],
                  clouds: [card("Backup", "Cloud B")], heads: ["Primary · Card A", "Backup · RAID", "Backup · Cloud B"] },
                { tag: "a drive and a cloud", drives: [card("Primary", "Card A")], clouds: [card("Backup", "Cloud B")],
                  heads: ["Primary · Card A", "Backup · Cloud B"] },
                { tag: "cloud only", drives: [], clouds: [card("Primary", "Cloud B")], heads: ["Primary · Cloud B"] },
                { tag: "no destination", drives: [], clouds: [], heads: [] },
            ]
        }
        function test_heads(data) {
            const win = open([{ cloud_cards: data.clouds }, { drive_cards: data.drives }])
            const heads = find(win, "heads")
            const texts = []
            for (let i = 0; i < heads.children.length; ++i) {
                const h = heads.children[i]
                if (h.text !== undefined) texts.push([h.x, h.text, h.width])
            }
            texts.sort((a, b) => a[0] - b[0])
            compare(texts.slice(0, 3).map(t => [t[0], t[1], t[2]]),
                    [[0, "Name", 380], [380, "Type", 120], [500, "Size", 90]])
            const dests = texts.slice(3)
            compare(dests.map(t => t[1]), data.heads)
            const room = 1280 - 48 - 622
            for (let i = 0; i < dests.length; ++i) {
                fuzzyCompare(dests[i][0], 622 + i * room / dests.length, 0.001)
                fuzzyCompare(dests[i][2], room / dests.length, 0.001)
            }
            const size = heads.children[2]
            compare(size.horizontalAlignment, Text.AlignRight)
            for (let i = 0; i < heads.children.length; ++i) {
                if (heads.children[i].text === undefined) continue
                compare(heads.children[i].height, 40)
                verify(Qt.colorEqual(heads.children[i].color, Theme.text_secondary))
            }
            const rule = find(win, "files_table").item.children[2]
            compare(H.rect(find(win, "heads"), win), [24, 442, 1232, 40])
            const frame = find(win, "frame")
            compare(H.rect(frame, win).slice(0, 3), [24, 442 + 41, 1232])
            compare(H.rect(list(win), win).slice(0, 3), [26, 442 + 43, 1228])
            compare(list(win).height, frame.height - 4)
        }

        function test_cells_data() {
            return [
                { tag: "waiting", state: 0, text: "Waiting", icon: "clock", colour: "text_secondary" },
                { tag: "copying", state: 1, text: "Copying 0%", progress: 0, spinner: true, colour: "accent" },
                { tag: "half copied", state: 1, text: "Verifying 50%", progress: 0.5, spinner: true, colour: "accent" },
                { tag: "done", state: 2, text: "Verified", icon: "check", colour: "success" },
                { tag: "skipped", state: 3, text: "Skipped · already there", icon: "progress_skip", colour: "text_secondary" },
                { tag: "failed", state: 4, text: "Failed · the disk is full", icon: "cross_circle", colour: "danger" },
                { tag: "not copied", state: 5, text: "Not copied", icon: "progress_dash", colour: "text_secondary" },
                { tag: "unknown state", state: 7, text: "Odd", icon: "clock", colour: "text_secondary" },
            ]
        }
        function test_cells(data) {
            const win = open([{ drive_cards: [card("Primary", "A")] },
                              { file_rows: [{ name: "A.MOV", size: "1 GB", kind: 1,
                                              cells: [{ text: data.text, state: data.state, progress: data.progress || 0 }] }] }])
            const c = cells(row(win, 0))[0]
            compare(c.width, 1280 - 48 - 4 - 622)
            compare(c.height, 36)
            const spinner = H.shown(H.find(c, "spinner")), icon = H.shown(H.find(c, "icon"))
            const bar = H.shown(H.find(c, "bar"))
            const text = H.find(c, "text")
            compare(spinner !== null, !!data.spinner)
            compare(icon !== null, !data.spinner)
            compare(bar !== null, !!data.spinner, "the bar only in state 1")
            const mark = spinner || icon
            compare([mark.parent.x, mark.parent.y, mark.width, mark.height], [0, 10, 16, 16])
            compare([text.x, text.height, text.text], [24, 36, data.text])
            if (icon) compare(icon.source, data.icon)
            if (bar) {
                compare([H.find(c, "bar").x, H.find(c, "bar").y, bar.height], [24 + c.text_width + 8, 15, 6])
                compare(bar.width, 120, "a wide column stops the bar at 120 px")
                compare(bar.shown, data.progress)
                compare(bar.tone, 0)
            }
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(text.color, Theme[data.colour]), "text " + (dark ? "dark" : "light"))
                if (icon) verify(Qt.colorEqual(icon.color, Theme[data.colour]), "icon")
            }
        }

        function test_long_texts_in_narrow_columns_data() {
            return [
                { tag: "copying keeps its text", state: 1, elided: false },
                { tag: "done elides", state: 2, elided: true },
                { tag: "failed elides", state: 4, elided: true },
            ]
        }
        function test_long_texts_in_narrow_columns(data) {
            const drives = [], row_cells = []
            const long_text = data.state === 1 ? "Verifying 100% of a very long step" : "Failed · the destination was disconnected while writing"
            for (let i = 0; i < 6; ++i) {
                drives.push(card(i ? "Backup" : "Primary", "D" + i))
                row_cells.push({ text: i === 0 ? long_text : "Waiting", state: i === 0 ? data.state : 0, progress: 0.5 })
            }
            const win = open([{ drive_cards: drives }, { file_rows: [{ name: "A.MOV", size: "1 GB", kind: 1, cells: row_cells }] }])
            const list_cells = cells(row(win, 0))
            compare(list_cells.length, 6)
            const c = list_cells[0]
            const text = H.find(c, "text")
            compare(text.truncated, data.elided)
            if (data.state === 1) {
                compare(text.width, Math.ceil(text.implicitWidth))
                verify(c.width >= c.min_width)
                const bar = H.shown(H.find(c, "bar"))
                verify(bar.width <= 120 && bar.width >= 0)
                // The other columns share what is left equally.
                fuzzyCompare(list_cells[1].width, list_cells[5].width, 0.001)
            } else {
                verify(text.width < text.implicitWidth)
                fuzzyCompare(c.width, list_cells[1].width, 0.001, "every column as wide")
            }
            let x = 622
            for (const cell of list_cells) {
                fuzzyCompare(cell.x, x, 0.001)
                x += cell.width
            }
            fuzzyCompare(x, 1280 - 48 - 4, 0.001)
        }

        function test_row() {
            const win = open([{ drive_cards: [card("Primary", "A"), card("Backup", "B")] },
                              { file_rows: [
                                  { name: "A017C021_231104_R3KD.MXF → Day12_A017C021_renamed_for_the_edit_and_longer.MXF", size: "4.2 GB", kind: 1,
                                    cells: [{ text: "Copying 5%", state: 1, progress: 0.05 }, { text: "Waiting" }] },
                                  { name: "_DSC0001.ARW", size: "48 MB", kind: 0, cells: [{ text: "Verified", state: 2 }, { text: "Verified", state: 2 }] },
                                  { name: "ZOOM0001.WAV", size: "212 MB", kind: 2, cells: [] },
                                  { name: "odd.xyz", size: "1 KB", kind: 7, cells: [{ text: "Waiting" }] } ] },
                              { set: { current_row: 0 } }])
            const kinds = [["Video", "progress_video"], ["Photo", "progress_photo"], ["Audio", "progress_audio"], ["Audio", "progress_audio"]]
            for (let i = 0; i < 4; ++i) {
                const r = row(win, i)
                compare([r.width, r.height], [1228, 36])
                const name = H.find(r, "name"), type = H.find(r, "type"), icon = H.find(r, "type_icon"), size = H.find(r, "size")
                compare([name.x, name.width, name.height], [0, 380, 36])
                compare(name.font.family, Theme.font_family("Menlo"))
                compare([icon.x, icon.y, icon.width, icon.height], [380, 10, 16, 16])
                compare([type.x, type.width, type.text], [404, 96, kinds[i][0]])
                compare(icon.source, kinds[i][1])
                compare([size.x, size.width, size.horizontalAlignment], [500, 90, Text.AlignRight])
                verify(Qt.colorEqual(size.color, Theme.text_secondary))
                verify(Qt.colorEqual(icon.color, Theme.text_secondary))
            }
            verify(H.find(row(win, 0), "name").truncated, "a long name elides at 380 px")
            compare(cells(row(win, 2)).length, 0, "a row without cells")
            compare(cells(row(win, 3)).length, 1, "a short row shows what it has from the left")
            // The highlight follows the current row.
            const highlight = i => H.find(row(win, i), "highlight")
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(highlight(0).color, Theme.accent_soft))
                verify(Qt.colorEqual(highlight(1).color, "transparent"))
            }
            compare(highlight(0).radius, 6)
            play(win, [{ set: { current_row: 1 } }])
            verify(Qt.colorEqual(highlight(0).color, "transparent"))
            verify(Qt.colorEqual(highlight(1).color, Theme.accent_soft))
            play(win, [{ set: { current_row: -1 } }])
            for (let i = 0; i < 4; ++i) verify(Qt.colorEqual(highlight(i).color, "transparent"))
        }

        // A cell changed in place redraws only that cell; the row view and its other cells stay.
        function test_cell_changed_in_place() {
            const win = open([{ drive_cards: [card("Primary", "A"), card("Backup", "B")] },
                              { file_rows: [{ name: "A.MOV", size: "1 GB", kind: 1,
                                              cells: [{ text: "Copying 0%", state: 1 }, { text: "Waiting" }] }] }])
            const r = row(win, 0)
            const [first, second] = cells(r)
            play(win, [{ cell: { row: 0, column: 0, text: "Copying 40%", state: 1, progress: 0.4 } }])
            compare(row(win, 0), r)
            const [first2, second2] = cells(r)
            compare([first2, second2], [first, second], "the cell views are kept")
            compare(H.find(first, "text").text, "Copying 40%")
            compare(H.shown(H.find(first, "bar")).shown, 0.4)
            play(win, [{ cell: { row: 0, column: 0, text: "Verified", state: 2, progress: 1 } }])
            compare(H.shown(H.find(first, "bar")), null)
            compare(H.shown(H.find(first, "icon")).source, "check")
            // A row rewritten with the same cells model keeps its cell views.
            play(win, [{ file_row: { row: 0, name: "A (renamed).MOV", size: "1 GB", kind: 1 } }])
            compare(H.find(row(win, 0), "name").text, "A (renamed).MOV")
            compare(cells(row(win, 0))[0], first, "the cells are matched by their model")
            // A whole row replaced with new cells makes new cell views.
            play(win, [{ file_row: { row: 0, name: "A.MOV", size: "1 GB", kind: 1, cells: [{ text: "Not copied", state: 5 }, { text: "Not copied", state: 5 }] } }])
            const [first3] = cells(row(win, 0))
            compare(H.shown(H.find(first3, "icon")).source, "progress_dash")
        }

        function test_accessibility() {
            const win = open([{ drive_cards: [card("Primary", "A")] },
                              { file_rows: [{ name: "A.MOV", size: "1 GB", kind: 1, cells: [{ text: "Verified", state: 2 }] }] }])
            compare(Probe.role(list(win)), 0x21 /* List */)
            const r = row(win, 0)
            for (const n of ["name", "size", "type"]) compare(Probe.name(H.find(r, n)), H.find(r, n).text)
            compare(Probe.name(H.find(cells(r)[0], "text")), "Verified")
            compare(Probe.role(H.find(r, "type_icon")), 0x28 /* Graphic */)
        }
    }
}
