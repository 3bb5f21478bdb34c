import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Contact sheet page of the Preferences window against a scripted interface: which line a
// token goes into, the caret after it, the kind switch, the "Lines:" choice with its dimmed rows
// and preview lines, the active line, the previews asked again for a new handler, and the
// geometry of the groups, the grid, the chip flow and the preview box.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; PrefsHarness {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "PrefsContactSheet"
        when: windowShown

        readonly property var tokens: [
            { token: "filename", label: "Filename" }, { token: "date", label: "Capture date" },
            { token: "time", label: "Capture time" }, { token: "model", label: "Camera model" }]

        function cleanup() { Theme.dark = false }

        function make() {
            const h = createTemporaryObject(harnessC, tc)
            PrefsRows.script_sheet(h.api, "T")
            PrefsRows.set_tokens(h.api, tokens)
            h.api.current_tab = 5
            h.window.requestActivate()
            tryVerify(() => h.window.active, 5000, "the window becomes active")
            tryVerify(() => h.window.activeFocusItem !== null, 5000, "the window takes the keys")
            return h
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function part(h, name) { return h.named(h.page(5), name) }
        function rect(h, item) {
            const p = item.mapToItem(h.page(5), 0, 0)
            return [p.x, p.y, item.width, item.height]
        }
        function near(h, item, want, what) {
            const got = rect(h, item)
            for (let i = 0; i < want.length; ++i) {
                if (want[i] !== null) fuzzyCompare(got[i], want[i], 0.5, what + " [" + i + "]")
            }
        }
        function pick(dropdown, index) {
            mouseClick(dropdown)
            mouseClick(dropdown, 20, 34 + 4 + 28 * index + 14)
        }
        function chip(h, i) { return part(h, "chip_" + i) }
        // Records `key` of the interface each time `changed` is raised.
        function watch(h, key) {
            const seen = []
            const f = () => seen.push(h.api[key])
            h.api.changed.connect(f)
            return { seen: seen, stop: () => h.api.changed.disconnect(f) }
        }

        function test_token_target_line_data() {
            return [
                { tag: "line 2 of 2", active: 2, lines: 2, target: 2 },
                { tag: "line 3 of 2", active: 3, lines: 2, target: 1 },
                { tag: "line 3 of 3", active: 3, lines: 3, target: 3 },
                { tag: "line 2 of 1", active: 2, lines: 1, target: 1 },
                { tag: "line 3 of 1", active: 3, lines: 1, target: 1 },
                { tag: "line 1 of 3", active: 1, lines: 3, target: 1 },
            ]
        }
        function test_token_target_line(data) {
            const h = make()
            h.api.sheet_line1 = "one "
            h.api.sheet_line2 = "two "
            h.api.sheet_line3 = "three "
            h.api.cell_lines_index = data.lines - 1
            h.api.sheet_active_line = data.active
            const key = "sheet_line" + data.target
            const w = watch(h, key)
            mouseClick(chip(h, 1))
            const want = { sheet_line1: "one ", sheet_line2: "two ", sheet_line3: "three " }
            want[key] += "{date}"
            for (const k in want) compare(h.api[k], want[k], k)
            compare(w.seen, [want[key]], "one changed, after the line holds the token")
            w.stop()
            compare(h.api.sheet_active_line, data.target, "the target line took the focus")
            verify(part(h, "line_" + data.target).has_focus)
        }

        function test_caret_after_a_token_behind_a_non_ascii_character() {
            const h = make()
            h.api.sheet_line1 = "\u00e9x"
            const line = part(h, "line_1")
            line.set_cursor(2)  // bytes: right behind "é"
            compare(line.cursor, 2)
            mouseClick(chip(h, 1))
            compare(h.api.sheet_line1, "\u00e9{date}x")
            compare(line.cursor, 2 + 6, "the caret stands right behind the token")
            keyClick("z")
            compare(h.api.sheet_line1, "\u00e9{date}zx")
            compare(part(h, "preview_1").text, "T0:\u00e9{date}zx")
        }

        function test_a_chip_inserts_at_the_cursor_kept_since_the_focus_left() {
            const h = make()
            h.api.sheet_line1 = "{date} {time}"
            const line = part(h, "line_1")
            line.set_cursor(6)
            mouseClick(part(h, "line_2"))
            compare(h.api.sheet_active_line, 2)
            h.api.sheet_active_line = 1  // back to line 1 without moving its cursor
            const changes = spy(h.api, "changed")
            mouseClick(chip(h, 2))
            compare(h.api.sheet_line1, "{date}{time} {time}")
            compare(line.cursor, 12)
            compare(changes.count, 1)
        }

        function test_kind_switch_raises_only_its_callback() {
            const h = make()
            const seg = part(h, "kind")
            compare(seg.options, ["Photos", "Video", "Audio"])
            const kinds = spy(h.api, "sheet_type_selected")
            const changes = spy(h.api, "changed")
            const seen = []
            const f = (kind) => seen.push([kind, h.api.sheet_kind])
            h.api.sheet_type_selected.connect(f)
            h.api.sheet_line1 = "{filename}"
            mouseClick(seg, seg.width / 2, 16)
            compare(seen, [[1, 1]], "the new kind is in place when the callback runs")
            mouseClick(seg, seg.width / 2, 16)  // the segment already chosen
            mouseClick(seg, seg.width * 5 / 6, 16)
            h.api.sheet_type_selected.disconnect(f)
            compare(kinds.count, 3)
            compare(seen, [[1, 1], [1, 1], [2, 2]])
            compare(changes.count, 0, "a kind switch is no edit")
            compare(part(h, "kind_icon").source, "kind_audio")
            compare(part(h, "preview_1").text, "T2:{filename}", "previews asked with the new kind")
            h.api.sheet_kind = 1
            compare(seg.current_index, 1, "the control follows the property again")
            compare(part(h, "kind_icon").source, "kind_video")
            compare(part(h, "preview_3").text, "T1:")
            h.api.sheet_kind = 0
            compare(part(h, "kind_icon").source, "kind_photos")
        }

        function test_one_line_dims_rows_and_keeps_the_box() {
            const h = make()
            h.api.sheet_line2 = "{date}"
            h.api.sheet_line3 = "{time}"
            const box = part(h, "preview_box")
            const before = rect(h, part(h, "chip_area"))
            const w = watch(h, "cell_lines_index")
            pick(part(h, "lines"), 0)
            compare(w.seen, [0])
            w.stop()
            compare(h.api.cell_lines, 1)
            compare(part(h, "lines").current_value, "Line 1 only")
            for (const n of [2, 3]) {
                verify(!part(h, "line_" + n).enabled, "line " + n)
                compare(part(h, "line_" + n + "_label").color, Theme.text_disabled)
                compare(part(h, "preview_" + n + "_slot").item, null, "no preview line " + n)
            }
            compare(part(h, "line_2").text, "{date}", "a dimmed line keeps its text")
            compare(part(h, "line_3").text, "{time}")
            verify(part(h, "line_1").enabled)
            compare(box.height, 300)
            mouseClick(part(h, "line_2"))
            keyClick(Qt.Key_A)
            compare(h.api.sheet_line2, "{date}", "a dimmed line cannot be edited")

            pick(part(h, "lines"), 2)
            compare(h.api.cell_lines, 3)
            const l1 = rect(h, part(h, "preview_1"))
            const l2 = rect(h, part(h, "preview_2"))
            const l3 = rect(h, part(h, "preview_3"))
            fuzzyCompare(l2[1], l1[1] + l1[3] + 4, 0.01)
            fuzzyCompare(l3[1], l2[1] + l2[3] + 4, 0.01)
            compare(box.height, 300)
            compare(rect(h, part(h, "chip_area")), before, "nothing else moves")
            compare(part(h, "line_2_label").color, Theme.text)
            compare(part(h, "preview_3").text, "T0:{time}")
        }

        function test_edits_and_focus_set_the_active_line() {
            const h = make()
            const w = watch(h, "sheet_line2")
            mouseClick(part(h, "line_2"))
            compare(h.api.sheet_active_line, 2, "a focus gain")
            compare(w.seen, [], "no changed for a focus gain")
            keyClick(Qt.Key_B)
            compare(w.seen, ["b"])
            w.stop()
            compare(part(h, "preview_2").text, "T0:b")
            mouseClick(part(h, "line_3"))
            compare(h.api.sheet_active_line, 3)
            mouseClick(chip(h, 0))  // leaving for a chip keeps it active
            compare(h.api.sheet_line3, "{filename}")
            h.api.sheet_active_line = 1
            mouseClick(part(h, "line_1"))
            compare(h.api.sheet_active_line, 1)
            part(h, "line_3").set_cursor(0)
            compare(h.api.sheet_active_line, 3, "a focus gain by set_cursor")
        }

        function test_previews_follow_a_new_handler() {
            const h = make()
            h.api.sheet_line1 = "{date}"
            compare(part(h, "preview_1").text, "T0:{date}")
            PrefsRows.script_sheet(h.api, "U")
            compare(part(h, "preview_1").text, "U0:{date}")
            compare(part(h, "preview_2").text, "U0:")
        }

        function test_chips_show_labels() {
            const h = make()
            compare(chip(h, 1).text, "Capture date")
            compare(Probe.name(chip(h, 1)), "Insert Capture date")
            PrefsRows.set_tokens(h.api, [{ token: "scene", label: "Scene" }])
            compare(chip(h, 0).text, "Scene")
            compare(chip(h, 1), null)
            compare(Probe.press(chip(h, 0)), true)
            compare(h.api.sheet_line1, "{scene}", "the accessible action inserts as a click does")
        }

        function test_geometry() {
            const h = make()
            near(h, part(h, "edit_group"), [32, 24, 520], "editing group")
            near(h, part(h, "preview_group"), [584, 24, 424], "preview group")
            near(h, part(h, "preview_box"), [584, null, 424, 300], "preview box")
            const box = rect(h, part(h, "preview_box"))
            near(h, part(h, "icon_tile"), [584 + 132, box[1] + 24, 160, 106], "tile")
            near(h, part(h, "kind_icon"), [584 + 132 + 69, box[1] + 24 + 42, 22, 22], "icon")
            near(h, part(h, "preview_1"), [584, box[1] + 24 + 106 + 16, 424], "preview line 1")
            const title = part(h, "thumbnail_title")
            fuzzyCompare(title.height, Math.ceil(title.implicitHeight) + 8, 0.01)
            const kind = rect(h, part(h, "kind_row"))
            fuzzyCompare(kind[1], 24 + title.height + 8, 0.01)
            compare(kind[3], 32)
            const grid = rect(h, part(h, "line_grid"))
            fuzzyCompare(grid[1], kind[1] + 32 + 20, 0.01, "20 from the kind row to the grid")
            compare(grid[3], 164)
            const rows = ["lines", "line_1", "line_2", "line_3"]
            for (let r = 0; r < 4; ++r) {
                const label = part(h, r === 0 ? "lines_label" : rows[r] + "_label")
                near(h, label, [32, grid[1] + 44 * r, 70, 32], rows[r] + " label")
                near(h, part(h, rows[r]), [32 + 82, grid[1] + 44 * r, r === 0 ? 220 : 438, 32],
                     rows[r])
            }
            const heading = rect(h, part(h, "token_heading"))
            fuzzyCompare(heading[1], grid[1] + 164 + 32, 0.01, "32 from the grid to the heading")
            const chips = rect(h, part(h, "chip_area"))
            fuzzyCompare(chips[1], heading[1] + heading[3] + 8, 0.01)
            near(h, chip(h, 0), [32, chips[1], null, 28], "first chip")
            fuzzyCompare(chip(h, 0).width, chip(h, 0).implicitWidth, 0.01)
            const c0 = rect(h, chip(h, 0))
            near(h, chip(h, 1), [32 + c0[2] + 8, chips[1]], "second chip, 8 after the first")
            const hint = part(h, "token_hint")
            const t = part(h, "token_title")
            fuzzyCompare(hint.x, t.width + 16, 0.01)
            fuzzyCompare(t.width + 16 + hint.width, 520, 0.01, "title and hint share the row")
            verify(t.width >= Math.ceil(t.implicitWidth) - 0.01, "the title is not cut")
            compare(part(h, "preview_hint").width, 424)
            compare(part(h, "preview_hint").horizontalAlignment, Text.AlignHCenter)
        }

        function test_chip_flow() {
            const h = make()
            const area = part(h, "chip_area")
            const group = part(h, "edit_group")
            const full = group.height
            const widths = [124, 124, 124, 124]  // 4 × 124 + 3 × 8 = 520
            for (let i = 0; i < 4; ++i) chip(h, i).width = widths[i]
            compare(area.height, 28, "chips filling the line exactly stay on it")
            compare(chip(h, 3).x, 396)
            chip(h, 3).width = 125
            compare(area.height, 64, "one pixel more adds 36")
            compare([chip(h, 3).x, chip(h, 3).y], [0, 36])
            tryCompare(group, "height", full + 36, 1000, "the group grows with the area")
            chip(h, 0).width = 100
            chip(h, 1).width = 600
            chip(h, 2).width = 100
            chip(h, 3).width = 100
            compare(area.height, 28 * 3 + 8 * 2, "a chip wider than the flow takes a line of its own")
            compare([chip(h, 1).x, chip(h, 1).y, chip(h, 1).width], [0, 36, 600])
            compare([chip(h, 2).x, chip(h, 2).y], [0, 72])
            compare([chip(h, 3).x, chip(h, 3).y], [108, 72])

            PrefsRows.set_tokens(h.api, [])
            compare(area.height, 0)
            const area_top = area.mapToItem(group, 0, 0).y
            fuzzyCompare(area_top, part(h, "token_heading").height + 8
                         + part(h, "token_heading").mapToItem(group, 0, 0).y, 0.01)
            tryCompare(group, "height", area_top, 1000, "the 8 above an empty area remains")
        }

        function test_dark_and_light_recolour_the_preview() {
            const h = make()
            for (const dark of [true, false]) {
                Theme.dark = dark
                compare(part(h, "preview_box").color, Theme.window)
                compare(part(h, "preview_box").border.color, Theme.border)
                compare(part(h, "icon_tile").color, Theme.control)
                compare(part(h, "kind_icon").color, Theme.text_secondary)
                compare(part(h, "preview_1").color, Theme.text_secondary)
            }
        }

        function test_screenshots() {
            const h = make()
            PrefsRows.set_tokens(h.api, [
                { token: "filename", label: "Filename" },
                { token: "stem", label: "Name without extension" },
                { token: "ext", label: "Extension" }, { token: "date", label: "Capture date" },
                { token: "time", label: "Capture time" }, { token: "lens", label: "Focal length" },
                { token: "aperture", label: "Aperture" }, { token: "iso", label: "ISO" },
                { token: "shutter", label: "Shutter speed" },
                { token: "model", label: "Camera model" }])
            h.api.sheet_line1 = "{filename}"
            h.api.sheet_line2 = "{date} {time}"
            h.api.sheet_line3 = "{model} ISO {iso}"
            h.api.cell_lines_index = 1
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(h.window.contentItem)
                Probe.shot(h.window.contentItem, "prefs_contact_sheet_" + (dark ? "dark" : "light"))
            }
        }
    }
}
