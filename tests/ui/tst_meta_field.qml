import QtQuick
import QtTest
import KorvelTest
import Korvel

// MetaField: the editor of one metadata field.
Item {
    id: tc
    width: 500
    height: 400

    function row(fields) { return Probe.record("korvel::bridge::MetaRow", fields) }

    Component { id: fieldC; MetaField { x: 10; y: 10; width: 360 } }
    Component { id: editedC; SignalSpy { signalName: "edited" } }
    Component { id: pickedC; SignalSpy { signalName: "picked" } }

    TestCase {
        name: "MetaField"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function caption(f) { return f.children[0].item }
        function input_of(field) { return field.children[2] }

        function test_variants_data() {
            return [
                { tag: "lines 0", check: false, lines: 0, editor: 32, area: false },
                { tag: "lines 1", check: false, lines: 1, editor: 32, area: false },
                { tag: "negative lines", check: false, lines: -3, editor: 32, area: false },
                { tag: "lines 2", check: false, lines: 2, editor: 52, area: true },
                { tag: "lines 4", check: false, lines: 4, editor: 88, area: true },
                { tag: "yes/no with lines 4", check: true, lines: 4, editor: 0, area: false },
            ]
        }
        function test_variants(data) {
            const f = createTemporaryObject(fieldC, tc, {
                row: tc.row({ label: "Scene", value: "12", lines: data.lines, is_check: data.check,
                              recent: ["11"] }) })
            if (data.check) {
                compare(caption(f), null)
                compare(f.editor, null)
                compare(f.history, null)
                const c = f.check_box
                verify(c)
                compare([c.x, c.y, c.height, c.width], [0, 0, 28, 360])
                compare(c.text, "Scene")
                compare(f.implicitHeight, 28)
                return
            }
            verify(caption(f))
            compare(f.check_box, null)
            compare(caption(f).text, "Scene")
            compare(caption(f).horizontalAlignment, Text.AlignLeft)
            compare(caption(f).font.pixelSize, 11)
            const cap_h = caption(f).height
            verify(cap_h > 0)
            const e = f.editor
            compare(e.objectName, data.area ? "area" : "field")
            compare(e.text, "12")
            compare(e.height, data.editor)
            const at = e.mapToItem(f, 0, 0)
            compare([at.x, at.y], [0, cap_h + 4])
            compare(e.width, 360 - 28)
            const h = f.history
            const hat = h.mapToItem(f, 0, 0)
            compare([hat.x, hat.y, h.width, h.height], [360 - 24, cap_h + 4 + 4, 24, 24])
            compare(h.values, ["11"])
            compare(f.implicitHeight, cap_h + 4 + data.editor)
        }

        function test_narrow_single_line_keeps_its_least_width() {
            const f = createTemporaryObject(fieldC, tc, { width: 60, row: tc.row({ label: "Reel" }) })
            compare(f.editor.width, 80)
            compare(f.implicitWidth, 108)
        }

        function test_check_box_reports_true_and_false_data() {
            return [
                { tag: "True", value: "True", checked: true, first: "False" },
                { tag: "true", value: "true", checked: false, first: "True" },
                { tag: "1", value: "1", checked: false, first: "True" },
                { tag: "empty", value: "", checked: false, first: "True" },
                { tag: "False", value: "False", checked: false, first: "True" },
            ]
        }
        function test_check_box_reports_true_and_false(data) {
            const f = createTemporaryObject(fieldC, tc, {
                row: tc.row({ label: "Circled take", value: data.value, is_check: true }) })
            const spy = createTemporaryObject(editedC, tc, { target: f })
            compare(f.check_box.checked, data.checked)
            mouseClick(f.check_box, 8, 14)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], data.first)
            mouseClick(f.check_box, 8, 14)
            compare(spy.signalArguments[1][0], data.first === "True" ? "False" : "True")
            // A new row from the owner shows its value.
            f.row = tc.row({ label: "Circled take", value: "True", is_check: true })
            verify(f.check_box.checked)
            f.row = tc.row({ label: "Circled take", value: "False", is_check: true })
            verify(!f.check_box.checked)
        }

        function test_keep_data() {
            return [
                { tag: "unchanged answer", keep: (t) => t, text: "Scene 12", caret: 6, shown: "Scene 12", edited: "Scene 12" },
                { tag: "answer drops a character", keep: (t) => t.replace("/", ""), text: "Sce/ne 12", caret: 8, shown: "Scene 12", edited: "Scene 12" },
                { tag: "no handler", keep: null, text: "Scene 12", caret: 6, shown: "Scene 12", edited: "Scene 12" },
                { tag: "empty answer", keep: (t) => "", text: "", caret: 0, shown: "", edited: "" },
                { tag: "answer that is not a text", keep: (t) => undefined, text: "Scene 12", caret: 6, shown: "Scene 12", edited: "Scene 12" },
            ]
        }
        // The user types one character in the middle of "Scene12": the field asks `keep`, shows
        // the answer, and puts the caret at the end only when the answer differs.
        function test_keep(data) {
            const asked = []
            const keep = data.keep
            const f = createTemporaryObject(fieldC, tc, {
                row: tc.row({ label: "Scene", value: data.tag === "answer drops a character" ? "Scene 12" : "Scene12" }),
                keep: keep === null ? null : (t) => { asked.push(t); return keep(t) } })
            const spy = createTemporaryObject(editedC, tc, { target: f })
            const field = f.editor
            if (data.tag === "answer drops a character") {
                field.set_cursor(3)
                keyClick("/")
            } else {
                field.set_cursor(5)
                keyClick(Qt.Key_Space)
            }
            compare(spy.count, 1, "one edit")
            compare(spy.signalArguments[0][0], data.edited)
            compare(field.text, data.shown)
            if (keep !== null) compare(asked.length, 1, "no second question for the replacement")
            const input = input_of(field)
            compare(input.cursorPosition, data.caret)
            verify(field.has_focus)
        }

        function test_text_area_is_not_filtered() {
            const asked = []
            const f = createTemporaryObject(fieldC, tc, {
                row: tc.row({ label: "Description", value: "ab", lines: 2 }),
                keep: (t) => { asked.push(t); return t.replace("/", "") } })
            const spy = createTemporaryObject(editedC, tc, { target: f })
            mouseClick(f.editor, 100, 20)
            keyClick("/")
            compare(spy.count, 1)
            verify(spy.signalArguments[0][0].indexOf("/") >= 0, "the area keeps what keep would drop")
            compare(asked.length, 0)
        }

        function test_new_row_shows_its_value_and_keeps_the_caret_otherwise() {
            const f = createTemporaryObject(fieldC, tc, { row: tc.row({ label: "Scene", value: "12" }) })
            f.editor.set_cursor(1)
            keyClick("a")
            compare(f.editor.text, "1a2")
            f.row = tc.row({ label: "Scene", value: "1a2" })
            compare(input_of(f.editor).cursorPosition, 2, "the same value leaves the caret")
            f.row = tc.row({ label: "Scene", value: "7" })
            compare(f.editor.text, "7")
        }

        function test_read_only() {
            const f = createTemporaryObject(fieldC, tc, {
                read_only: true, row: tc.row({ label: "Scene", value: "12", recent: ["11"] }) })
            const spy = createTemporaryObject(editedC, tc, { target: f })
            verify(!f.editor.enabled)
            verify(!f.history.active)
            compare(f.editor.text, "12")
            mouseClick(f.editor, 20, 16)
            keyClick("x")
            compare(f.editor.text, "12")
            f.row = tc.row({ label: "Circled take", value: "True", is_check: true })
            verify(!f.check_box.enabled)
            mouseClick(f.check_box, 8, 14)
            verify(f.check_box.checked)
            f.row = tc.row({ label: "Notes", value: "n", lines: 2 })
            verify(!f.editor.enabled)
            compare(spy.count, 0)
        }

        function test_variant_follows_the_row() {
            const f = createTemporaryObject(fieldC, tc, { row: tc.row({ label: "Scene", value: "1" }) })
            compare(f.editor.objectName, "field")
            f.row = tc.row({ label: "Scene", value: "1", lines: 2 })
            compare(f.editor.objectName, "area")
            compare(f.editor.text, "1")
            f.row = tc.row({ label: "Scene", value: "True", is_check: true })
            compare(f.editor, null)
            verify(f.check_box.checked)
        }

        function test_pick_is_only_reported() {
            const f = createTemporaryObject(fieldC, tc, {
                x: 320, row: tc.row({ label: "Scene", value: "12", recent: ["11", "10"] }) })
            const spy = createTemporaryObject(pickedC, tc, { target: f })
            const edits = createTemporaryObject(editedC, tc, { target: f })
            mouseClick(f.history, 12, 12)
            tryCompare(f.history.popup, "opened", true)
            let row = null
            const kids = f.history.popup.contentItem.children
            for (let i = 0; i < kids.length; ++i) if (kids[i].objectName === "row" && kids[i].index === 1) row = kids[i]
            mouseClick(row, 50, 14)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "10")
            compare(f.editor.text, "12", "nothing changes until the row does")
            compare(edits.count, 0)
        }

        function test_empty_row() {
            const f = createTemporaryObject(fieldC, tc)
            compare(caption(f).text, "")
            compare(f.editor.objectName, "field")
            compare(f.editor.text, "")
            verify(!f.history.active)
        }

        function test_colours() {
            const f = createTemporaryObject(fieldC, tc, { row: tc.row({ label: "Scene" }) })
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(caption(f).color, Theme.text_secondary))
            }
            compare(Probe.role(caption(f)), 0x29)
            compare(Probe.name(caption(f)), "Scene")
        }
    }
}
