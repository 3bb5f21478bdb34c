import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// The Ingest window's sheet frame, Health and Shift times sheets, driven through the window's
// IngestDialog interface, with stand-in writes where the controller would answer: geometry at
// the two reference sizes, Escape and focus, the scrim, the health lines and the speed strip,
// the device rows with their warning and suggestion lines and their in-place rewrites. With
// KORVEL_UI_SHOTS set, both sheets are saved in both appearances (ingest_sheet_*.png).
Item {
    id: tc
    width: 200
    height: 100

    Component { id: apiC; IngestDialog {} }
    Component { id: winC; IngestWindow {} }
    Component { id: spyC; SignalSpy {} }
    // A bare frame with a body of a given height, in place of the sheets built elsewhere.
    Component {
        id: frameC
        SheetFrame {
            id: test_frame
            property real body_need: 40
            objectName: "test_frame"
            Item {
                objectName: "filler"
                Layout.fillWidth: true
                Layout.preferredHeight: test_frame.body_need
            }
            buttons: [
                Item { Layout.fillWidth: true },
                Button { objectName: "frame_done"; text: "Done"; kind: "primary" }
            ]
        }
    }

    function rec(type, fields) { return Probe.record("korvel::bridge::" + type, fields) }
    function line(label, value, level, detail) {
        return rec("HealthLine", { label: label, value: value, level: level, detail: detail || "" })
    }
    function shift_row(fields) {
        const f = { label: "ILCE-7SM3 · 5012345", days: "0", hours: "0", minutes: "0",
                    preview: "First file 14-03-2025 09:30" }
        for (const k in fields) f[k] = fields[k]
        return rec("ShiftRow", f)
    }
    function five_lines() {
        return [line("Connection", "Thunderbolt", 0),
                line("Latency", "38 ms", 1, "A network share answers slowly; copies take longer."),
                line("File system", "exFAT", 2, "Files over 4 GB can be stored, but exFAT keeps no journal: unplugging the drive during a copy can damage the file system."),
                line("Free space", "1.2 TB free", 0),
                line("Measured speed", "Not measured", 1)]
    }

    TestCase {
        id: test
        name: "IngestSheets"
        when: windowShown

        property var api: null
        property var win: null

        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function all(item, name, out) {
            if (!item) return out
            if (item.objectName === name) out.push(item)
            for (let i = 0; i < item.children.length; ++i) all(item.children[i], name, out)
            return out
        }
        function part(name) { return find(win.contentItem, name) }
        function loaded(name) { const l = part(name); return l && l.active && l.item ? l.item : null }
        function in_window(item) {
            const p = item.mapToItem(null, 0, 0)
            return { x: p.x, y: p.y, width: item.width, height: item.height }
        }
        function spy(target, signal) { return createTemporaryObject(spyC, tc, { target: target, signalName: signal }) }

        function open_window(width, height) {
            api = createTemporaryObject(apiC, tc)
            win = createTemporaryObject(winC, null, { api: api })
            win.width = width
            win.height = height
            win.show()
            win.requestActivate()
            waitForRendering(win.contentItem)
        }
        function settle() { waitForRendering(win.contentItem) }

        function cleanup() {
            Theme.dark = false
            if (win) {
                win.close()
                win.destroy()
                wait(0)
            }
            win = null
            api = null
        }

        // ---- Frame geometry ----

        function test_card_geometry_data() {
            return [
                { tag: "health at 1000", w: 1000, h: 660, sheet: "health", width: 640, x: 180 },
                { tag: "health at 1280", w: 1280, h: 840, sheet: "health", width: 640, x: 320 },
                { tag: "folders-sized frame at 1000", w: 1000, h: 660, sheet: "folders", width: 640, x: 180 },
                { tag: "folders-sized frame at 1280", w: 1280, h: 840, sheet: "folders", width: 640, x: 320 },
                { tag: "shift at 1000", w: 1000, h: 660, sheet: "shift", width: 760, x: 120 },
                { tag: "shift at 1280", w: 1280, h: 840, sheet: "shift", width: 760, x: 260 },
                { tag: "options-sized frame at 1000", w: 1000, h: 660, sheet: "options", width: 800, x: 100 },
                { tag: "options-sized frame at 1280", w: 1280, h: 840, sheet: "options", width: 800, x: 240 },
            ]
        }
        function test_card_geometry(data) {
            open_window(data.w, data.h)
            if (data.sheet === "options") win.options_sheet = frameC
            if (data.sheet === "folders") win.folders_sheet = frameC
            api[data.sheet + "_open"] = true
            settle()
            const sheet = loaded(data.sheet + "_sheet")
            verify(sheet)
            if (data.sheet === "options") sheet.max_width = 800
            const card = find(sheet, "card")
            const r = in_window(card)
            compare([r.x, r.width], [data.x, data.width])
            compare(r.y, (data.h - r.height) / 2, "centred vertically")
            const scrim = in_window(find(sheet, "scrim"))
            compare([scrim.x, scrim.y, scrim.width, scrim.height], [0, 0, data.w, data.h])
            compare(card.radius, 10)
            compare(card.border.width, 1)
            // Body 32 in from the sides, divider, 80-px button row with Done 32 from the right.
            const body = find(card, "body")
            compare([body.x, body.y, body.width], [32, 32, data.width - 64])
            const divider = find(card, "divider")
            compare([divider.x, divider.y, divider.width, divider.height],
                    [0, 32 + body.height + 24, data.width, 1])
            compare(card.height, divider.y + 1 + 80)
            const done = find(card, data.sheet === "health" || data.sheet === "shift" ? "done_button" : "frame_done")
            if (done) {
                const d = in_window(done)
                compare(d.x + d.width, r.x + r.width - 32)
                compare(d.y, r.y + divider.y + 1 + 24)
                compare(d.height, 32)
            }
        }

        function test_narrow_windows_keep_24_px_margins_data() {
            return [
                { tag: "688 wide", w: 688, width: 640, x: 24 },
                { tag: "600 wide", w: 600, width: 552, x: 24 },
                { tag: "700 wide, shift", w: 700, width: 652, x: 24, sheet: "shift" },
            ]
        }
        function test_narrow_windows_keep_24_px_margins(data) {
            open_window(1000, 660)
            const sheet = data.sheet || "health"
            api[sheet + "_open"] = true
            const frame = loaded(sheet + "_sheet")
            // The window refuses to be smaller than 1000; the frame itself follows any width.
            frame.width = data.w
            frame.height = 660
            settle()
            const card = find(frame, "card")
            compare([card.x, card.width], [data.x, data.width])
        }

        function test_a_card_taller_than_the_window_overflows_evenly() {
            open_window(1000, 660)
            win.folders_sheet = frameC
            api.folders_open = true
            settle()
            const frame = loaded("folders_sheet")
            frame.body_need = 900
            settle()
            const card = find(frame, "card")
            compare(card.height, 32 + 900 + 24 + 1 + 80)
            verify(card.y < 0)
            const top = -card.y
            const bottom = card.y + card.height - 660
            compare(top, bottom, "the same overflow above and below")
            // The shift sheet with many devices does the same and does not scroll.
            const rows = []
            for (let i = 0; i < 8; ++i) rows.push(tc.shift_row({ label: "Camera " + i }))
            IngestStandIn.set_shift_rows(api, rows)
            api.shift_open = true
            settle()
            const shift = find(loaded("shift_sheet"), "card")
            verify(shift.height > 660)
            compare(-shift.y, shift.y + shift.height - 660)
        }

        // ---- Pointer, keys and focus ----

        function test_clicks_on_the_scrim_and_card_do_nothing() {
            open_window(1280, 840)
            api.has_source = true
            api.has_dest = true
            const starts = spy(api, "start_ingest")
            const opens = spy(api, "open_options")
            const closes = spy(api, "close_health")
            const menus = []
            part("source_menu_area").requested.connect((x, y) => menus.push([x, y]))
            api.health_open = true
            settle()
            const sheet = loaded("health_sheet")
            // The footer's buttons and the source pane lie under the scrim.
            mouseClick(part("options_button"))
            mouseClick(part("start_button"))
            mouseClick(part("source_pane"), 100, 100, Qt.RightButton)
            mouseClick(sheet, 10, 10)
            const card = find(sheet, "card")
            mouseClick(card, 8, card.height / 2)  // the card's empty margin
            mouseWheel(sheet, 10, 10, 0, -120)
            compare([starts.count, opens.count, closes.count, menus.length], [0, 0, 0, 0])
            verify(api.health_open, "clicking outside the card does not close the sheet")
            verify(loaded("health_sheet"))
            // Done is a button of the card.
            mouseClick(find(sheet, "done_button"))
            compare(closes.count, 1)
        }

        // While a sheet is open, Tab and Shift+Tab walk its own tab stops only, starting from the
        // page's key handler, and come round again.
        function test_tab_stays_inside_the_sheet() {
            open_window(1280, 840)
            IngestStandIn.set_shift_rows(api, [tc.shift_row({}), tc.shift_row({ label: "FX3" })])
            api.shift_open = true
            settle()
            const sheet = loaded("shift_sheet")
            verify(part("page_focus").activeFocus)
            const inside = (it) => {
                for (let p = it; p; p = p.parent) if (p === sheet) return true
                return false
            }
            const seen = []
            for (let i = 0; i < 24; ++i) {
                Probe.key(win.contentItem, i % 3 === 2 ? Qt.Key_Backtab : Qt.Key_Tab, "")
                verify(win.activeFocusItem && inside(win.activeFocusItem),
                       "step " + i + " left the sheet for " + win.activeFocusItem)
                if (seen.indexOf(win.activeFocusItem) < 0) seen.push(win.activeFocusItem)
            }
            verify(seen.length >= 2, "the steps reach the sheet's buttons")
            api.shift_open = false
            settle()
            // With no sheet, Tab reaches the page's controls again.
            Probe.key(win.contentItem, Qt.Key_Tab, "")
            verify(win.activeFocusItem && !inside(win.activeFocusItem))
        }

        function test_a_sheet_takes_the_focus_and_escape_serves_at_once() {
            open_window(1280, 840)
            const calls = []
            api.close_health.connect(() => calls.push("close_health"))
            api.close_shift.connect((done) => calls.push("close_shift " + done))
            const field = part("project")
            mouseClick(field, 40, 16)
            verify(field.has_focus)
            IngestStandIn.set_shift_rows(api, [tc.shift_row({})])
            api.shift_open = true
            settle()
            verify(!field.has_focus, "the page's field lost the focus")
            verify(part("page_focus").activeFocus)
            Probe.key(win.contentItem, Qt.Key_Escape, "\u001b")
            compare(calls, ["close_shift false"])
            // Escape from inside a row's field reaches the page as well.
            const days = find(loaded("shift_sheet"), "days")
            mouseClick(days, 20, 16)
            verify(days.has_focus)
            Probe.key(win.contentItem, Qt.Key_Escape, "\u001b")
            compare(calls, ["close_shift false", "close_shift false"])
            // With the health sheet above it, Escape closes the health sheet alone.
            api.health_open = true
            settle()
            Probe.key(win.contentItem, Qt.Key_Escape, "\u001b")
            compare(calls[calls.length - 1], "close_health")
            compare(calls.length, 3)
            // A later sheet draws above an earlier one.
            const order = part("page_scope").children
            let hi = -1, si = -1
            for (let i = 0; i < order.length; ++i) {
                if (order[i].objectName === "health_sheet") hi = i
                if (order[i].objectName === "shift_sheet") si = i
            }
            verify(si > hi)
        }

        function test_frame_colours_follow_the_appearance() {
            open_window(1280, 840)
            api.health_open = true
            settle()
            const sheet = loaded("health_sheet")
            for (const dark of [true, false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(find(sheet, "scrim").color, Theme.backdrop))
                const card = find(sheet, "card")
                verify(Qt.colorEqual(card.color, Theme.surface))
                verify(Qt.colorEqual(card.border.color, Theme.border))
                verify(Qt.colorEqual(find(sheet, "divider").color, Theme.border))
                const shadow = find(sheet, "card_shadow")
                verify(Qt.colorEqual(shadow.color, Theme.shadow_small.color))
                compare([shadow.radius, shadow.verticalOffset], [24, 8])
            }
            verify(Qt.colorEqual(Theme.backdrop, "#8f000000"))
        }

        // ---- Health sheet ----

        function test_speed_button_data() {
            return [
                { tag: "checking", checking: true, measuring: false, jobs: false, on: false, text: "Measure speed" },
                { tag: "checking while a test runs", checking: true, measuring: true, jobs: false, on: false, text: "Stop test" },
                { tag: "checking with jobs", checking: true, measuring: false, jobs: true, on: false, text: "Measure speed" },
                { tag: "ready", checking: false, measuring: false, jobs: false, on: true, text: "Measure speed" },
                { tag: "jobs running", checking: false, measuring: false, jobs: true, on: false, text: "Measure speed" },
                { tag: "test running", checking: false, measuring: true, jobs: false, on: true, text: "Stop test" },
                { tag: "test running with jobs", checking: false, measuring: true, jobs: true, on: true, text: "Stop test" },
            ]
        }
        function test_speed_button(data) {
            open_window(1280, 840)
            const measures = spy(api, "measure_health")
            const cancels = spy(api, "cancel_measure")
            api.health_checking = data.checking
            api.health_measuring = data.measuring
            api.jobs_active = data.jobs
            api.health_open = true
            settle()
            const button = find(loaded("health_sheet"), "speed_button")
            compare(button.text, data.text)
            compare(button.enabled, data.on)
            compare(button.kind, "default")
            mouseClick(button)
            Probe.press(button)
            const clicks = data.on ? 2 : 0
            compare(measures.count, data.on && !data.measuring ? clicks : 0)
            compare(cancels.count, data.on && data.measuring ? clicks : 0)
        }

        function test_health_sheet_texts_and_parts() {
            open_window(1280, 840)
            api.health_name = "SHUTTLE"
            api.health_path = "/Volumes/SHUTTLE/Projects/Night shoot/Day 3/A camera/Cards and more cards and yet more cards"
            api.health_phase = "Writing… 12 %"
            api.health_checking = true
            api.health_open = true
            settle()
            const sheet = loaded("health_sheet")
            const card = find(sheet, "card")
            compare(card.width, 640)
            const title = find(sheet, "title")
            compare(title.text, "Health of 'SHUTTLE'")
            compare(title.font.pixelSize, 22)
            compare(Probe.name(title), "Health of 'SHUTTLE'")
            const path = find(sheet, "path")
            verify(path.truncated, "a long path is cut on one line")
            compare(path.lineCount, 1)
            verify(Qt.colorEqual(path.color, Theme.text_secondary))
            compare(in_window(path).y - in_window(title).y, title.height + 4)
            const checking = loaded("checking") || find(sheet, "checking").item
            compare(checking.text, "Checking…")
            verify(Qt.colorEqual(checking.color, Theme.text_secondary))
            compare(in_window(checking).width, 576)
            compare(find(sheet, "speed_strip").item, null)
            // The status text takes what the buttons leave, centred in their band.
            const status = find(sheet, "status")
            compare(status.text, "Writing… 12 %")
            verify(Qt.colorEqual(status.color, Theme.text_secondary))
            const speed = in_window(find(sheet, "speed_button"))
            const done = in_window(find(sheet, "done_button"))
            const s = in_window(status)
            compare(s.x, in_window(card).x + 32, "the button row starts 32 in")
            compare(s.x + s.width + 8, speed.x)
            compare(speed.x + speed.width + 8, done.x)
            compare(done.width, 140)
            compare([s.y, s.height], [speed.y, 32])
            // The card grows with the strip; the strip is exactly 6 high and as wide as the body.
            const before = card.height
            const checking_height = checking.height
            api.health_checking = false
            settle()
            const no_check = card.height
            compare(before - no_check, 16 + checking_height)
            api.health_measuring = true
            api.health_progress = 0.25
            settle()
            const strip = find(sheet, "speed_strip").item
            verify(strip)
            compare([strip.width, strip.height], [576, 6])
            compare(card.height, no_check + 16 + 6)
            verify(Qt.colorEqual(strip.color, Theme.track))
            compare(strip.children[0].width, 576 * 0.25)
            verify(Qt.colorEqual(strip.children[0].color, Theme.accent))
        }

        function test_speed_strip_clamps_its_fill_data() {
            return [
                { tag: "below 0", p: -0.4, fill: 0 },
                { tag: "none yet", p: 0, fill: 0 },
                { tag: "half", p: 0.5, fill: 288 },
                { tag: "done", p: 1, fill: 576 },
                { tag: "above 1", p: 1.7, fill: 576 },
                { tag: "not a number", p: NaN, fill: 0 },
            ]
        }
        function test_speed_strip_clamps_its_fill(data) {
            open_window(1280, 840)
            api.health_measuring = true
            api.health_open = true
            api.health_progress = data.p
            settle()
            const strip = find(loaded("health_sheet"), "speed_strip").item
            compare(strip.children[0].width, data.fill)
        }

        function test_an_empty_sheet_keeps_the_line_column_and_its_gap() {
            open_window(1280, 840)
            api.health_name = "RAID"
            api.health_path = "/Volumes/RAID"
            api.health_open = true
            settle()
            const sheet = loaded("health_sheet")
            const title_block = find(sheet, "title_block")
            compare(find(sheet, "card").height, 32 + title_block.height + 16 + 24 + 1 + 80)
            compare(find(sheet, "lines").height, 0)
        }

        function test_health_lines_data() {
            return [
                { tag: "plain", level: 0, icon: null, value: "text" },
                { tag: "below 0", level: -1, icon: null, value: "text" },
                { tag: "note", level: 1, icon: "info", value: "text" },
                { tag: "warning", level: 2, icon: "warning", value: "warning" },
                { tag: "other positive", level: 3, icon: "info", value: "text" },
            ]
        }
        function test_health_lines(data) {
            open_window(1280, 840)
            IngestStandIn.set_health_lines(api, [tc.line("File system", "exFAT", data.level),
                                                 tc.line("Free space", "1.2 TB free", data.level, "Enough for this card.")])
            api.health_open = true
            settle()
            const rows = all(find(loaded("health_sheet"), "lines"), "value_column", []).map((c) => c.parent)
            compare(rows.length, 2)
            for (const row of rows) {
                compare(row.width, 576)
                const label = find(row, "label")
                compare([label.x, label.width], [0, 130])
                verify(Qt.colorEqual(label.color, Theme.text_secondary))
                const column = find(row, "value_column")
                compare(column.x, 146)
                const icon = find(row, "icon")
                const value = find(row, "value")
                compare(value.font.weight, 600)
                if (data.icon === null) {
                    compare(icon.item, null)
                    compare(value.x, 0, "no icon: the value starts at the column's edge")
                } else {
                    compare(icon.item.source, data.icon)
                    compare([icon.item.width, icon.item.height], [16, 16])
                    verify(Qt.colorEqual(icon.item.color, data.icon === "warning" ? Theme.warning : Theme.text_secondary))
                    compare(value.x, 24)
                    compare(icon.y, (value.height - 16) / 2)
                }
                verify(Qt.colorEqual(value.color, data.value === "warning" ? Theme.warning : Theme.text))
            }
            // The first row has no detail and a divider; the second a detail and no divider.
            const first = rows[0], second = rows[1]
            compare(find(first, "detail").item, null)
            const v1 = find(first, "value").height
            compare(first.height, 12 + Math.max(find(first, "label").implicitHeight, v1) + 12 + 1)
            verify(find(first, "divider").item)
            compare(find(first, "divider").y, first.height - 1)
            verify(Qt.colorEqual(find(first, "divider").item.color, Theme.border))
            compare(find(second, "divider").item, null)
            const detail = find(second, "detail")
            compare(detail.item.text, "Enough for this card.")
            verify(Qt.colorEqual(detail.item.color, Theme.text_secondary))
            const v2 = find(second, "value").height
            compare(detail.y, v2 + 4)
            compare(second.height, 12 + v2 + 4 + detail.height + 12)
            compare(first.y + first.height, second.y, "rows stack with no gap")
        }

        function test_long_texts_elide_or_wrap() {
            open_window(1000, 660)
            const long_detail = "Files over 4 GB can be stored, but exFAT keeps no journal: unplugging the drive during a copy can damage the file system. Eject it before you unplug it, and keep a second copy until the footage is checked."
            IngestStandIn.set_health_lines(api, [
                tc.line("A label much longer than the column can hold", "A value far too long to stand on one line of the sheet's value column, cut with an ellipsis", 2, long_detail)])
            api.health_open = true
            settle()
            const sheet = loaded("health_sheet")
            const label = find(sheet, "label")
            verify(label.truncated, "the label is elided")
            compare(label.lineCount, 1)
            const value = find(sheet, "value")
            verify(value.truncated)
            const detail = find(sheet, "detail").item
            verify(detail.lineCount > 1, "the detail wraps")
            verify(!detail.truncated)
            compare(detail.height, detail.implicitHeight)
            compare(find(sheet, "card").width, 640)
            // The label is centred on the row's content.
            compare(label.height, find(sheet, "value_column").height)
            compare(label.verticalAlignment, Text.AlignVCenter)
        }

        function test_five_lines_four_dividers() {
            open_window(1280, 840)
            IngestStandIn.set_health_lines(api, tc.five_lines())
            api.health_open = true
            settle()
            const lines = find(loaded("health_sheet"), "lines")
            const dividers = all(lines, "divider", []).filter((l) => l.item !== null)
            compare(dividers.length, 4)
            // A replaced model rebuilds the rows.
            IngestStandIn.set_health_lines(api, [tc.line("Connection", "USB", 0)])
            settle()
            compare(all(lines, "divider", []).filter((l) => l.item !== null).length, 0)
            compare(find(lines, "value").text, "USB")
        }

        // ---- Shift times sheet ----

        function test_shift_sheet_layout_and_buttons() {
            open_window(1000, 660)
            const calls = []
            api.clear_shifts.connect(() => calls.push("clear"))
            api.close_shift.connect((done) => calls.push("close " + done))
            IngestStandIn.set_shift_rows(api, [tc.shift_row({}), tc.shift_row({ label: "ZOOM F6" })])
            api.shift_open = true
            settle()
            const sheet = loaded("shift_sheet")
            const card = find(sheet, "card")
            compare([card.x, card.width], [120, 760])
            compare(find(sheet, "title").text, "Shift times")
            const explanation = find(sheet, "explanation")
            compare(explanation.text, "Corrects the capture times for this transfer: folders, file names and the dates in the XMP sidecars. The files on the source are never changed.")
            compare(explanation.width, 696)
            verify(!explanation.truncated)
            verify(Qt.colorEqual(explanation.color, Theme.text_secondary))
            const rows = all(sheet, "device_row", [])
            compare(rows.length, 2)
            const title_block = find(sheet, "title_block")
            compare(in_window(rows[0]).x, in_window(card).x + 32)
            compare(rows[0].width, 696)
            compare(in_window(rows[0]).y - in_window(card).y, 32 + title_block.height + 16)
            compare(in_window(rows[1]).y, in_window(rows[0]).y + rows[0].height + 16)
            compare(card.height, 32 + title_block.height + 16 * 2 + rows[0].height + rows[1].height + 24 + 1 + 80)
            // Buttons: No shift at 24, Cancel and Done at the right end, 8 apart.
            const no_shift = in_window(find(sheet, "no_shift"))
            const cancel = in_window(find(sheet, "cancel_button"))
            const done = in_window(find(sheet, "done_button"))
            compare(no_shift.x, in_window(card).x + 24)
            compare(done.x + done.width, in_window(card).x + 760 - 32)
            compare(cancel.x + cancel.width + 8, done.x)
            compare(done.width, 140)
            compare(find(sheet, "done_button").kind, "primary")
            compare(find(sheet, "cancel_button").kind, "default")
            mouseClick(find(sheet, "no_shift"))
            mouseClick(find(sheet, "cancel_button"))
            mouseClick(find(sheet, "done_button"))
            verify(Probe.press(find(sheet, "no_shift")))
            compare(calls, ["clear", "close false", "close true", "clear"])
            // No devices: the title block and the buttons only.
            IngestStandIn.set_shift_rows(api, [])
            settle()
            compare(all(sheet, "device_row", []).length, 0)
            compare(card.height, 32 + title_block.height + 24 + 1 + 80)
        }

        function test_device_row_parts() {
            open_window(1280, 840)
            IngestStandIn.set_shift_rows(api, [tc.shift_row({})])
            api.shift_open = true
            settle()
            const row = all(loaded("shift_sheet"), "device_row", [])[0]
            compare(row.radius, 6)
            compare(row.border.width, 1)
            verify(Qt.colorEqual(row.border.color, Theme.border), "grey without issues")
            compare(find(row, "title").text, "ILCE-7SM3 · 5012345")
            compare(find(row, "title").font.weight, 600)
            compare(find(row, "warning_line").item, null)
            compare(find(row, "suggestion_line").item, null)
            const fields = find(row, "fields")
            const texts = []
            for (let i = 0; i < fields.children.length; ++i) {
                const c = fields.children[i]
                texts.push(c.placeholder !== undefined ? "[" + c.text + "|" + c.width + "]"
                           : c.text !== undefined ? c.text : "gap " + c.width)
            }
            compare(texts, ["Shift by", "[0|56]", "d", "[0|56]", "h", "[0|56]", "min", "gap 16",
                            "or first file at", "[|190]"])
            compare(fields.spacing, 8)
            compare(fields.height, 32)
            const first = find(row, "first_file")
            compare(first.placeholder, "dd-mm-yyyy HH:MM")
            for (const n of ["days", "hours", "minutes", "first_file"]) verify(find(row, n).mono, n)
            const note = find(row, "note")
            compare(note.text, "First file 14-03-2025 09:30")
            verify(Qt.colorEqual(note.color, Theme.text_secondary))
            // Frame padding 16, lines 8 apart.
            const stack = find(row, "stack")
            compare([stack.x, stack.y, stack.width], [16, 16, row.width - 32])
            compare(row.height, stack.height + 32)
            compare(fields.y, find(row, "title").height + 8)
            compare(note.y, fields.y + 32 + 8)
            // The error replaces the preview, in the danger colour.
            IngestStandIn.set_shift_row(api, 0, tc.shift_row({ days: "1.5", error: "Whole numbers only, e.g. -1" }))
            compare(note.text, "Whole numbers only, e.g. -1")
            verify(Qt.colorEqual(note.color, Theme.danger))
            compare(find(row, "days").text, "1.5")
            // Issues give the warning border.
            IngestStandIn.set_shift_row(api, 0, tc.shift_row({ issues: "3 clips dated in the future (2031-01-01)" }))
            verify(Qt.colorEqual(row.border.color, Theme.warning))
            compare(all(loaded("shift_sheet"), "device_row", [])[0], row, "the row was updated, not rebuilt")
        }

        function test_lines_and_button_data() {
            return [
                { tag: "nothing", issues: "", hint: "", offset: "+2 h", warning: false, suggestion: false, button: "" },
                { tag: "issues", issues: "Clock 1 h off", hint: "", offset: "", warning: true, suggestion: false, button: "" },
                { tag: "issues and suggestion", issues: "Clock 1 h off", hint: "", offset: "−1 h", warning: true, suggestion: false, button: "warning" },
                { tag: "issues and hint", issues: "Clock 1 h off", hint: "Doesn't overlap ZOOM F6 (09:00–11:00 on 14-03-2025)", offset: "", warning: true, suggestion: true, button: "" },
                { tag: "all three", issues: "Clock 1 h off", hint: "Doesn't overlap ZOOM F6 (09:00–11:00 on 14-03-2025)", offset: "−1 h", warning: true, suggestion: true, button: "warning" },
                { tag: "hint", issues: "", hint: "Doesn't overlap ZOOM F6 (09:00–11:00 on 14-03-2025)", offset: "", warning: false, suggestion: true, button: "" },
                { tag: "hint and suggestion", issues: "", hint: "Doesn't overlap ZOOM F6 (09:00–11:00 on 14-03-2025)", offset: "+2 h", warning: false, suggestion: true, button: "suggestion" },
            ]
        }
        function test_lines_and_button(data) {
            open_window(1280, 840)
            const uses = spy(api, "shift_use_suggested")
            IngestStandIn.set_shift_rows(api, [tc.shift_row({}), tc.shift_row({ issues: data.issues, hint: data.hint, offset: data.offset })])
            api.shift_open = true
            settle()
            const row = all(loaded("shift_sheet"), "device_row", [])[1]
            const warning = find(row, "warning_line").item
            const suggestion = find(row, "suggestion_line").item
            compare(warning !== null, data.warning)
            compare(suggestion !== null, data.suggestion)
            const buttons = [["warning", warning], ["suggestion", suggestion]]
                .filter((b) => b[1] !== null && find(b[1], "use_suggested").item !== null)
            compare(buttons.map((b) => b[0]), data.button === "" ? [] : [data.button], "one button at most")
            const w = row.width - 32
            if (warning) {
                verify(Qt.colorEqual(find(warning, "text").color, Theme.warning))
                compare(find(warning, "icon").source, "warning")
                verify(Qt.colorEqual(find(warning, "icon").color, Theme.warning))
                compare(find(warning, "text").verticalAlignment, Text.AlignVCenter)
                compare(warning.width, w)
            }
            if (suggestion) {
                verify(Qt.colorEqual(find(suggestion, "text").color, Theme.text_secondary))
                compare(find(suggestion, "icon").source, "clock")
                compare(find(suggestion, "text").verticalAlignment, Text.AlignTop)
            }
            for (const l of [warning, suggestion]) {
                if (!l) continue
                const text = find(l, "text")
                compare(text.x, 24)
                const b = find(l, "use_suggested").item
                if (b) {
                    compare(b.text, "Use suggested (" + data.offset + ")")
                    compare(l.height, 32, "a one-line text beside the button")
                    compare(text.width, w - 32 - b.width)
                    compare(in_window(b).x + b.width, in_window(l).x + w)
                    mouseClick(b)
                    verify(Probe.press(b))
                    compare(uses.count, 2)
                    compare(uses.signalArguments[0][0], 1, "the row's index")
                } else {
                    compare(text.width, w - 24)
                    compare(l.height, Math.max(16, text.implicitHeight), "as high as its text")
                }
            }
            if (data.button === "") compare(uses.count, 0)
            // The lines stand between the title and the fields.
            const stack = find(row, "stack")
            const present = [find(row, "title"), warning, suggestion, find(row, "fields"), find(row, "note")]
                .filter((i) => i !== null)
            let y = 0
            for (const item of present) {
                const h = item === warning || item === suggestion ? item.parent.height : item.height
                compare(in_window(item).y - in_window(stack).y, y)
                y += h + 8
            }
            compare(stack.height, y - 8)
        }

        function test_wrapped_lines_grow_the_row() {
            open_window(1000, 660)
            const long_hint = "Doesn't overlap ZOOM F6 (09:00–11:00 on 14-03-2025)\nDoesn't overlap FX6 · 4401234 (13-03-2025 22:10–14-03-2025 01:40)\nDoesn't overlap GoPro HERO12 (10:00–10:30 on 15-03-2025), recorded on another day entirely"
            IngestStandIn.set_shift_rows(api, [tc.shift_row({ issues: "3 clips dated in the future (2031-01-01)\nTimes from file dates only · the device has no clock metadata",
                                                            hint: long_hint, offset: "−1 d 3 h" })])
            api.shift_open = true
            settle()
            const row = all(loaded("shift_sheet"), "device_row", [])[0]
            const warning = find(row, "warning_line").item
            const warning_text = find(warning, "text")
            compare(warning_text.lineCount, 2, "one line per issue")
            verify(!warning_text.truncated)
            compare(warning.height, Math.max(32, warning_text.implicitHeight))
            const suggestion = find(row, "suggestion_line").item
            const hint_text = find(suggestion, "text")
            verify(hint_text.lineCount >= 3)
            compare(suggestion.height, hint_text.implicitHeight)
            compare(find(warning, "use_suggested").item.y, 0, "the button stays at the top")
            compare(find(suggestion, "icon").y, 0)
        }

        // A stand-in controller for one row: an edit writes back the record with the typed
        // texts, as the edit handlers do.
        function answer_edits(rows) {
            api.shift_edited.connect((index, days, hours, minutes) => {
                const bad = [days, hours, minutes].some((t) => !/^\s*[-+\u2212]?\d*\s*$/.test(t))
                rows[index] = tc.shift_row({ label: rows[index].label, days: days, hours: hours, minutes: minutes,
                                             first_file: "", error: bad ? "Whole numbers only, e.g. -1" : "",
                                             preview: bad ? rows[index].preview : "First file 14-03-2025 09:30 → " + days + "/" + hours + "/" + minutes })
                IngestStandIn.set_shift_row(api, index, rows[index])
            })
            api.shift_first_edited.connect((index, text) => {
                const ok = /^\d\d-\d\d-\d{4} \d\d:\d\d$/.test(text.trim())
                rows[index] = tc.shift_row({ label: rows[index].label, first_file: text,
                                             days: ok ? "0" : rows[index].days, hours: ok ? "2" : rows[index].hours,
                                             minutes: ok ? "30" : rows[index].minutes,
                                             preview: ok ? "First file 14-03-2025 09:30 → " + text.trim() : rows[index].preview })
                IngestStandIn.set_shift_row(api, index, rows[index])
            })
        }

        function test_typing_keeps_the_caret_while_the_row_is_replaced() {
            open_window(1280, 840)
            const rows = [tc.shift_row({}), tc.shift_row({ label: "ZOOM F6" })]
            IngestStandIn.set_shift_rows(api, rows)
            api.shift_open = true
            settle()
            const sheet = loaded("shift_sheet")
            const views = all(sheet, "device_row", [])
            const row = views[0]
            const days = find(row, "days")
            const hours = find(row, "hours")
            const first = find(row, "first_file")
            const other_days = find(views[1], "days")
            // Before any handler answers, the other row takes typed text that its record does
            // not know; it must keep it through the rewrites of the first row.
            mouseClick(find(views[1], "hours"), 20, 16)
            Probe.key(win.contentItem, Qt.Key_End, "")
            Probe.key(win.contentItem, Qt.Key_7, "7")
            compare(find(views[1], "hours").text, "07")
            const edits = []
            api.shift_edited.connect((i, d, h, m) => edits.push([i, d, h, m]))
            answer_edits(rows)

            // Type "1" then "2" in front of the days field's "0": every key raises the callback,
            // the record comes back with the typed text and the caret stays where it was.
            mouseClick(days, 20, 16)
            Probe.key(win.contentItem, Qt.Key_Home, "")
            Probe.key(win.contentItem, Qt.Key_1, "1")
            compare(days.text, "10")
            compare(days.cursor, 1)
            Probe.key(win.contentItem, Qt.Key_2, "2")
            compare(edits, [[0, "10", "0", "0"], [0, "120", "0", "0"]])
            compare(days.text, "120")
            compare(days.cursor, 2, "the caret stays after the typed characters")
            verify(days.has_focus)
            compare(find(row, "note").text, "First file 14-03-2025 09:30 → 120/0/0")
            // A selection survives a rewrite of the row.
            days.set_cursor(0)
            Probe.key(win.contentItem, Qt.Key_Right, "")
            const input = Array.prototype.filter.call(days.children, (c) => c.selectionStart !== undefined)[0]
            input.select(1, 3)
            IngestStandIn.set_shift_row(api, 0, tc.shift_row({ days: "120", preview: "changed" }))
            compare(find(row, "note").text, "changed")
            compare([input.selectionStart, input.selectionEnd], [1, 3])
            compare(days.text, "120")
            // Deleting the selection is an edit too.
            Probe.key(win.contentItem, Qt.Key_Backspace, "\b")
            compare(edits[edits.length - 1], [0, "1", "0", "0"])
            compare(days.cursor, 1)

            // A first-file edit recomputes the numbers; the first-file field keeps its caret.
            mouseClick(first, 20, 16)
            for (const ch of "14-03-2025 12:00") Probe.key(win.contentItem, 0, ch)
            compare(first.text, "14-03-2025 12:00")
            compare(first.cursor, 16)
            compare([days.text, hours.text, find(row, "minutes").text], ["0", "2", "30"])
            compare(find(row, "note").text, "First file 14-03-2025 09:30 → 14-03-2025 12:00")
            // A days edit empties the first-file field.
            mouseClick(days, 20, 16)
            Probe.key(win.contentItem, Qt.Key_End, "")
            Probe.key(win.contentItem, Qt.Key_5, "5")
            compare(days.text, "05")
            compare(first.text, "")
            // An unreadable number shows the error in place of the preview; the next good edit clears it.
            Probe.key(win.contentItem, 0, "x")
            compare(find(row, "note").text, "Whole numbers only, e.g. -1")
            Probe.key(win.contentItem, Qt.Key_Backspace, "\b")
            compare(find(row, "note").text, "First file 14-03-2025 09:30 → 05/2/30")

            // Neither row was rebuilt, and the other row kept what was typed into it.
            const now = all(sheet, "device_row", [])
            compare(now[0], views[0])
            compare(now[1], views[1])
            compare(find(views[1], "hours").text, "07")
            compare(other_days.text, "0")
        }

        function test_a_replaced_model_drops_typed_texts() {
            open_window(1280, 840)
            const rows = [tc.shift_row({}), tc.shift_row({ label: "ZOOM F6" })]
            IngestStandIn.set_shift_rows(api, rows)
            api.shift_open = true
            settle()
            const views = all(loaded("shift_sheet"), "device_row", [])
            const days = find(views[0], "days")
            mouseClick(days, 20, 16)
            Probe.key(win.contentItem, Qt.Key_End, "")
            Probe.key(win.contentItem, Qt.Key_3, "3")
            compare(days.text, "03", "no handler: the typed text stays in its field")
            answer_edits(rows)
            Probe.key(win.contentItem, Qt.Key_Backspace, "\b")
            Probe.key(win.contentItem, Qt.Key_4, "4")
            Probe.key(win.contentItem, 0, "x")
            compare(find(views[0], "note").text, "Whole numbers only, e.g. -1")
            // "No shift" or "Use suggested": the controller sets every row anew from the shifts,
            // which drops the typed texts and the errors.
            IngestStandIn.set_shift_rows(api, [tc.shift_row({ hours: "-1", minutes: "-30" }), tc.shift_row({ label: "ZOOM F6" })])
            compare([days.text, find(views[0], "hours").text, find(views[0], "minutes").text], ["0", "-1", "-30"])
            compare(find(views[0], "note").text, "First file 14-03-2025 09:30")
            verify(Qt.colorEqual(find(views[0], "note").color, Theme.text_secondary))
        }

        // ---- Looking at them ----

        function test_shots() {
            open_window(1280, 840)
            api.has_source = true
            api.source_name = "A7S_CARD_A"
            api.has_dest = true
            api.dest_name = "SHUTTLE"
            for (const dark of [true, false]) {
                Theme.dark = dark
                const scheme = dark ? "dark" : "light"
                api.health_name = "SHUTTLE"
                api.health_path = "/Volumes/SHUTTLE/Projects/Night shoot/Day 3"
                IngestStandIn.set_health_lines(api, tc.five_lines())
                api.health_measuring = true
                api.health_progress = 0.62
                api.health_phase = "Reading… 62 %"
                api.health_open = true
                settle()
                Probe.shot(win.contentItem, "ingest_sheet_health_" + scheme)
                api.health_open = false
                api.health_measuring = false

                IngestStandIn.set_shift_rows(api, [
                    tc.shift_row({ issues: "3 clips dated in the future (01-01-2031 10:12)\nTimes from file dates only · the device has no clock metadata",
                                   hint: "Doesn't overlap ZOOM F6 (09:00–11:00 on 14-03-2025)", offset: "−1 h",
                                   days: "0", hours: "-1", minutes: "0",
                                   preview: "First file 14-03-2025 09:30 → 14-03-2025 08:30 · Day 3/A camera" }),
                    tc.shift_row({ label: "ZOOM F6 · F6-00412", days: "1.5", error: "Whole numbers only, e.g. -1",
                                   hint: "Doesn't overlap ILCE-7SM3 · 5012345 (08:30–10:40 on 14-03-2025)", offset: "+1 h" })])
                api.shift_open = true
                settle()
                Probe.shot(win.contentItem, "ingest_sheet_shift_" + scheme)
                api.shift_open = false
            }
        }
    }
}
