import QtQuick
import QtTest
import KorvelTest
import Korvel

// MetadataForm: the sectioned metadata editor over a row model.
Item {
    id: tc
    width: 600
    height: 700

    function row(fields) { return Probe.record("korvel::bridge::MetaRow", fields) }
    function header(title, count, open) {
        return row({ section_title: title, field_count: count, open: open, lines: 0 })
    }
    function field(label, value, extra) {
        const f = { label: label, value: value, shown: true }
        for (const k in extra) f[k] = extra[k]
        return row(f)
    }

    MetaRowModel { id: meta }
    Component { id: formC; MetadataForm { x: 0; y: 0; width: 400; height: 600; rows: meta.model } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "MetadataForm"
        when: windowShown

        function cleanup() { Theme.dark = false; meta.reset([]) }

        function spy(form, name) { return createTemporaryObject(spyC, tc, { target: form, signalName: name }) }
        function line(form, i) { return form.row_item(i) }
        function args(s, i) { return Array.from(s.signalArguments[i]) }

        function test_empty_rows() {
            const form = createTemporaryObject(formC, tc)
            compare(form.count, 0)
            compare(form.contentItem.contentHeight, 600)
            compare(form.contentChildren[0].implicitHeight, 24, "only the padding")
        }

        // Which parts a row shows, and its top spacing, by its fields (row 0 is a header).
        function test_row_cases_data() {
            return [
                { tag: "section header", fields: { section_title: "Content", field_count: 2, is_keywords: true, shown: true, label: "x" }, kind: 1, top: 8 },
                { tag: "shown keyword row", fields: { label: "Keywords", is_keywords: true, keywords: ["sea"], shown: true }, kind: 2, top: 8 },
                { tag: "keyword row, closed section", fields: { label: "Keywords", is_keywords: true, shown: false }, kind: 0, top: 0 },
                { tag: "shown field", fields: { label: "Scene", shown: true }, kind: 3, top: 8 },
                { tag: "closed section's field", fields: { label: "Scene", shown: false }, kind: 0, top: 0 },
                { tag: "right half of a pair", fields: { label: "Reel", shown: true, prev_field_flag: true }, kind: 0, top: 0 },
            ]
        }
        function test_row_cases(data) {
            meta.reset([tc.header("Production", 1, true), tc.row(data.fields)])
            const form = createTemporaryObject(formC, tc)
            const first = line(form, 0)
            compare(first.kind, 1)
            compare(first.top_space, 0, "the first row has no top spacing, header or not")
            compare(first.height, 34)
            compare(first.view.title, "Production")
            const l = line(form, 1)
            compare(l.kind, data.kind)
            compare(l.top_space, data.top)
            compare(l.width, 400 - 24)
            if (data.kind !== 0) compare([l.x, l.y], [12, 12 + 34])
            if (data.kind === 0) {
                compare(l.height, 0)
                compare(l.view, null)
            } else if (data.kind === 1) {
                compare(l.height, 8 + 34)
                compare(l.view.count_text, "2 fields")
            } else if (data.kind === 2) {
                const v = l.view
                compare(v.caption.text, "Keywords")
                compare(v.caption.horizontalAlignment, Text.AlignLeft)
                compare(v.field.y, v.caption.height + 4)
                compare(v.field.width, 376)
                compare(v.field.chips, ["sea"])
                compare(l.height, 8 + v.caption.height + 4 + v.field.implicitHeight)
            } else {
                const v = l.view
                compare(v.first.width, 376)
                compare(v.first.editor.text, "")
                compare(v.second, null)
                compare(l.height, 8 + v.first.implicitHeight)
            }
        }

        function test_pairs() {
            meta.reset([tc.header("Production", 3, true),
                        tc.field("Take", "3", { field_flag: true, recent: ["2"] }),
                        tc.field("Reel", "A001", { prev_field_flag: true }),
                        tc.field("Camera", "A", { field_flag: true })])
            const form = createTemporaryObject(formC, tc)
            const edited = spy(form, "edited")
            const pair = line(form, 1).view
            compare(pair.first.width, (376 - 8) / 2)
            compare(pair.second.width, (376 - 8) / 2)
            compare(pair.second.mapToItem(pair, 0, 0).x, (376 - 8) / 2 + 8)
            compare(pair.second.editor.text, "A001")
            compare(line(form, 2).height, 0, "the joined row draws nothing")
            pair.second.editor.set_cursor(4)
            keyClick("x")
            compare(edited.count, 1)
            compare(args(edited, 0), [2, "A001x"], "the right half reports its own row")
            pair.first.editor.set_cursor(1)
            keyClick("b")
            compare(args(edited, 1), [1, "3b"])
            // The row after a pair's first half changes: its editor follows.
            meta.set(2, tc.field("Reel", "B002", { prev_field_flag: true }))
            compare(pair.second.editor.text, "B002")
            // A pair at the end: the second editor shows an empty record.
            const last = line(form, 3).view
            verify(last.second)
            compare(last.second.row.label, "")
            compare(last.second.editor.text, "")
            verify(!last.second.history.active)
            last.second.editor.set_cursor(0)
            keyClick("q")
            compare(args(edited, 2), [4, "q"])
        }

        function test_callbacks_carry_the_row() {
            meta.reset([tc.header("Production", 2, true),
                        tc.field("Scene", "12", { recent: ["11"] }),
                        tc.header("Content", 1, true),
                        tc.field("Keywords", "", { is_keywords: true, keywords: ["sea", "sky"] })])
            const form = createTemporaryObject(formC, tc, { suggestions: ["seal"] })
            const asked = []
            form.keep = (r, t) => { asked.push([r, t]); return t.replace("/", "") }
            form.chip_typing = (r, t) => { asked.push([r, t]); return t.indexOf(",") >= 0 }
            const toggle = spy(form, "toggle_section"), edited = spy(form, "edited")
            const add = spy(form, "chip_add"), pick = spy(form, "chip_pick")
            const remove = spy(form, "chip_remove"), picked = spy(form, "picked")

            mouseClick(line(form, 2).view, 50, 17)
            compare(args(toggle, 0), [2])
            const scene = line(form, 1).view.first
            scene.editor.set_cursor(2)
            keyClick("/")
            compare(asked[0], [1, "12/"])
            compare(args(edited, 0), [1, "12"])
            compare(scene.editor.text, "12")

            const kw = line(form, 3).view.field
            kw.input.forceActiveFocus()
            keyClick("s")
            compare(asked[1], [3, "s"])
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(args(pick, 0), [3, 0])
            keyClick(Qt.Key_Backspace)
            compare(args(remove, 0), [3, 1])
            keyClick("a")
            keyClick(",")
            compare(kw.typing_text, "", "the owner's true answer clears the text")
            keyClick("b")
            keyClick(Qt.Key_Return)
            compare(args(add, 0), [3, "b"])

            mouseClick(scene.history, 12, 12)
            tryCompare(scene.history.popup, "opened", true)
            const kids = scene.history.popup.contentItem.children
            for (let i = 0; i < kids.length; ++i) if (kids[i].objectName === "row") mouseClick(kids[i], 20, 14)
            compare(args(picked, 0), [1, "11"])
        }

        function test_unanswered_callbacks() {
            meta.reset([tc.field("Scene", "12"), tc.field("Keywords", "", { is_keywords: true })])
            const form = createTemporaryObject(formC, tc)
            const edited = spy(form, "edited")
            const scene = line(form, 0).view.first
            scene.editor.set_cursor(2)
            keyClick("3")
            compare(scene.editor.text, "123", "no keep handler keeps the text")
            compare(args(edited, 0), [0, "123"])
            const kw = line(form, 1).view.field
            kw.input.forceActiveFocus()
            keyClick("a")
            keyClick(",")
            compare(kw.typing_text, "a,")
        }

        function test_read_only() {
            meta.reset([tc.header("Production", 2, true),
                        tc.field("Scene", "12", { recent: ["11"] }),
                        tc.field("Keywords", "", { is_keywords: true, keywords: ["sea"] })])
            const form = createTemporaryObject(formC, tc, { read_only: true })
            const toggle = spy(form, "toggle_section")
            mouseClick(line(form, 0).view, 50, 17)
            compare(toggle.count, 1, "sections still open and close")
            const scene = line(form, 1).view.first
            verify(!scene.editor.enabled)
            verify(!scene.history.active)
            const kw = line(form, 2).view.field
            verify(!kw.enabled)
        }

        function test_replacing_a_row_keeps_the_others_and_the_scroll() {
            const all = [tc.header("Production", 20, true)]
            for (let i = 0; i < 20; ++i) all.push(tc.field("Field " + i, "v" + i))
            all.push(tc.header("Content", 1, true))
            all.push(tc.field("Keywords", "", { is_keywords: true, keywords: ["sea"] }))
            meta.reset(all)
            const form = createTemporaryObject(formC, tc)
            verify(form.contentItem.contentHeight > 600)
            form.contentItem.contentY = 300
            const before = []
            for (let i = 0; i < form.count; ++i) before.push([line(form, i), line(form, i).view])
            line(form, 5).view.first.editor.set_cursor(1)
            meta.set(22, tc.field("Keywords", "sea; sky", { is_keywords: true, keywords: ["sea", "sky"] }))
            meta.set(3, tc.field("Field 2", "new"))
            compare(form.contentItem.contentY, 300)
            for (let i = 0; i < form.count; ++i) {
                verify(line(form, i) === before[i][0], "row " + i + " keeps its instance")
                verify(line(form, i).view === before[i][1], "row " + i + " keeps its part")
            }
            compare(line(form, 3).view.first.editor.text, "new")
            compare(line(form, 22).view.field.chips, ["sea", "sky"])
            verify(line(form, 5).view.first.editor.has_focus, "focus stays in its field")
            // Closing the section removes its field lines; opening creates them again.
            meta.set(1, tc.field("Field 0", "v0", { shown: false }))
            compare(line(form, 1).view, null)
            compare(line(form, 1).height, 0)
            meta.set(1, tc.field("Field 0", "v0"))
            verify(line(form, 1).view)
        }

        function test_content_width() {
            meta.reset([tc.field("Take", "3", { field_flag: true }), tc.field("Reel", "1", { prev_field_flag: true })])
            const form = createTemporaryObject(formC, tc, { width: 120 })
            compare(form.contentWidth, 2 * 108 + 8 + 24, "a pair keeps its least width")
            form.width = 400
            compare(form.contentWidth, form.availableWidth)
        }
    }
}
