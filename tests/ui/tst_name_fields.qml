import QtQuick
import QtTest
import KorvelTest
import Korvel

// NameFields and PreviewLine, on an owner that stores what the fields hand back.
Item {
    id: tc
    width: 500
    height: 500

    Component {
        id: ownerC
        Item {
            id: owner
            property mediaTemplateData tpl
            property alias fields: f
            width: 400
            NameFields {
                id: f
                width: 400
                kind_text: "photos"
                template: owner.tpl
                preview: TemplateLogic.preview(owner.tpl, 0, "Trip")
                onStore: (t) => owner.tpl = t
            }
        }
    }
    Component { id: lineC; PreviewLine { width: 200 } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "NameFields"
        when: windowShown

        function init() { TemplateHandlers.install() }
        function cleanup() { Theme.dark = false; tc.forceActiveFocus() }

        // A renaming template with the given pattern and counter.
        function renaming(name, counter) {
            let t = TemplateRecord.replaced(TemplateHandlers.factory(0), "rename", true)
            t = TemplateRecord.replaced(t, "name", name)
            return TemplateRecord.replaced(t, "counter", counter === undefined ? "001" : counter)
        }
        function make(t) {
            const o = createTemporaryObject(ownerC, tc, { tpl: t })
            return { o: o, f: o.fields, edited: createTemporaryObject(spyC, tc, { target: o.fields, signalName: "edited" }),
                     text_edited: createTemporaryObject(spyC, tc, { target: o.fields, signalName: "text_edited" }) }
        }
        function part(n, name) { return findChild(n.f, name) }
        function input(field) { return field.children[2] }

        function test_captions_follow_the_kind_and_the_counter() {
            const n = make(renaming("{year4}", "001"))
            compare(part(n, "rename").text, "Rename photos as")
            n.f.kind_text = "clips"
            compare(part(n, "rename").text, "Rename clips as")
            n.f.kind_text = ""
            compare(part(n, "rename").text, "Rename  as")
            compare(part(n, "restart").text, "Restart at 001 for each ingest")
            const counter = part(n, "counter")
            counter.set_cursor(0)
            for (let i = 0; i < 3; ++i) keyClick(Qt.Key_Delete)
            compare(part(n, "restart").text, "Restart at  for each ingest")
            compare(n.o.tpl.counter, "")
            keyClick("0"); keyClick("0"); keyClick("4"); keyClick("2")
            compare(n.o.tpl.counter, "0042")
            compare(part(n, "restart").text, "Restart at 0042 for each ingest")
            compare(n.edited.count, 7, "one per keystroke")
            compare(n.text_edited.count, 0, "tokens never go into the counter")
            compare(n.o.tpl.name, "{year4}", "the other fields are copied unchanged")
            compare(n.o.tpl.folder, TemplateHandlers.factory(0).folder)
        }

        function test_renaming_off_disables_all_but_the_check_box() {
            const n = make(TemplateHandlers.factory(0))
            verify(!n.o.tpl.rename)
            verify(part(n, "rename").enabled)
            for (const name of ["name", "counter", "reset", "restart"]) verify(!part(n, name).enabled, name)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(part(n, "counter_caption").color, dark ? "#5c5c60" : "#a5a5aa"))
            }
            compare(part(n, "preview").text, "_QRT8983.ARW (the camera's names)")
            const before = JSON.stringify(n.o.tpl)
            n.f.insert("{ext}")
            compare(JSON.stringify(n.o.tpl), before, "an insert while renaming is off changes nothing")
            verify(!part(n, "name").has_focus)
            compare(n.edited.count, 0)
            compare(n.text_edited.count, 0)

            mouseClick(part(n, "rename"), 8, 14)
            verify(n.o.tpl.rename)
            compare(n.edited.count, 1)
            for (const name of ["name", "counter", "reset", "restart"]) verify(part(n, name).enabled, name)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(part(n, "counter_caption").color, dark ? "#f2f2f7" : "#1d1d1f"))
            }
            compare(part(n, "preview").text, "20261219_001.ARW")
        }

        function test_check_boxes_write_the_record_before_edited() {
            const n = make(renaming("{year4}"))
            let seen = []
            n.f.edited.connect(() => seen.push([n.o.tpl.rename, n.o.tpl.restart]))
            mouseClick(part(n, "restart"), 8, 14)
            mouseClick(part(n, "restart"), 8, 14)
            mouseClick(part(n, "rename"), 8, 14)
            compare(seen, [[true, false], [true, true], [false, true]])
            // The boxes still follow the record after being clicked.
            n.o.tpl = renaming("{year4}")
            n.o.tpl = TemplateRecord.replaced(n.o.tpl, "restart", false)
            verify(part(n, "rename").checked)
            verify(!part(n, "restart").checked)
            compare(n.edited.count, 3, "writes of the owner raise nothing")
        }

        function test_reset_data() {
            return [
                { tag: "four digits", counter: "0042", reset: "0001" },
                { tag: "one digit", counter: "7", reset: "1" },
                { tag: "letters", counter: "abc", reset: "001" },
                { tag: "empty", counter: "", reset: "001" },
            ]
        }
        function test_reset(data) {
            const n = make(renaming("{counter}", data.counter))
            mouseClick(part(n, "reset"))
            compare(n.o.tpl.counter, data.reset)
            compare(part(n, "counter").text, data.reset)
            compare(n.edited.count, 1)
        }

        function test_insert_at_the_cursor_data() {
            return [
                { tag: "after the year", text: "{year4}_{counter}", at: 7, result: "{year4}{month0}_{counter}", caret: 15, position: 15 },
                { tag: "at the end", text: "{year4}_{counter}", at: 17, result: "{year4}_{counter}{month0}", caret: 25, position: 25 },
                { tag: "at the start", text: "{year4}_{counter}", at: 0, result: "{month0}{year4}_{counter}", caret: 8, position: 8 },
                // ë is two bytes in UTF-8 and one position in the field.
                { tag: "after a non-ASCII character", text: "Zoë_{counter}", at: 4, result: "Zoë{month0}_{counter}", caret: 12, position: 11 },
            ]
        }
        function test_insert_at_the_cursor(data) {
            const n = make(renaming(data.text))
            const name = part(n, "name")
            name.set_cursor(data.at)
            compare(name.cursor, data.at)
            n.edited.clear()
            n.f.insert("{month0}")
            compare(n.o.tpl.name, data.result)
            compare(name.text, data.result)
            verify(name.has_focus)
            compare(name.cursor, data.caret)
            compare(input(name).cursorPosition, data.position)
            compare(n.edited.count, 1)
        }

        function test_focus_and_typing_report_the_token_target() {
            const n = make(renaming("{year4}"))
            mouseClick(part(n, "name"))
            verify(part(n, "name").has_focus)
            compare(n.text_edited.count, 1, "focus alone")
            compare(n.edited.count, 0)
            let order = []
            n.f.text_edited.connect(() => order.push("text_edited " + n.o.tpl.name))
            n.f.edited.connect(() => order.push("edited " + n.o.tpl.name))
            keyClick(Qt.Key_End)
            keyClick("x")
            compare(order, ["text_edited {year4}x", "edited {year4}x"])
            mouseClick(part(n, "counter"))
            verify(part(n, "counter").has_focus)
            compare(n.text_edited.count, 2, "focusing the counter reports nothing")
        }

        function test_a_new_record_keeps_the_caret_of_an_unchanged_field() {
            const n = make(renaming("{year4}_{counter}"))
            const name = part(n, "name")
            name.set_cursor(3)
            n.o.tpl = TemplateRecord.replaced(n.o.tpl, "counter", "0005")
            compare(name.cursor, 3, "the name field's text was not rewritten")
            keyClick("a")
            compare(n.o.tpl.name, "{yeaar4}_{counter}")
            compare(name.cursor, 4, "typing keeps its place")
            n.o.tpl = TemplateRecord.replaced(n.o.tpl, "name", "{day0}")
            compare(name.text, "{day0}", "a changed field shows the new text")
        }

        function test_problem_line_comes_and_goes() {
            const n = make(renaming("{year4}", "001"))
            const line = findChild(n.f, "NameFieldsProblemLine")
            compare(line.item, null)
            const h = n.f.implicitHeight
            n.o.tpl = TemplateRecord.replaced(n.o.tpl, "counter", "12a")
            verify(line.item)
            compare(line.item.text, "The counter must be a number of up to 9 digits.")
            compare(part(n, "preview").text, "")
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(line.item.color, dark ? "#ff6b5e" : "#c62828"))
            }
            tryCompare(n.f, "implicitHeight", h + line.item.height + 8)
            const one_line = line.item.height
            n.f.width = 120
            tryVerify(() => line.item.height > one_line, 1000, "the problem wraps at a narrow width")
            tryCompare(n.f, "implicitHeight", h + line.item.height + 8)
            n.f.width = 400
            n.o.tpl = TemplateRecord.replaced(n.o.tpl, "name", "a/b")
            n.o.tpl = TemplateRecord.replaced(n.o.tpl, "counter", "1")
            compare(line.item.text, "Rename as: a file name can't contain '/' or '\\'.")
            n.o.tpl = TemplateRecord.replaced(n.o.tpl, "name", "ab")
            compare(line.item, null)
            tryCompare(n.f, "implicitHeight", h)
        }

        function test_layout() {
            const n = make(renaming("{year4}"))
            compare(part(n, "rename").y, 0)
            compare(part(n, "name").y, 28 + 8)
            compare(part(n, "name").height, 32)
            compare(part(n, "preview").y, 28 + 8 + 32 + 8)
            const row = part(n, "counter_row")
            compare(row.height, 40)
            compare(part(n, "counter").width, 90)
            compare(part(n, "counter").y, 8)
            compare(part(n, "counter").x, part(n, "counter_caption").width + 8)
            compare(part(n, "reset").x, part(n, "counter").x + 98)
            compare(part(n, "restart").y, row.y + 40 + 8)
            compare(n.f.implicitHeight, part(n, "restart").y + 28)
            verify(n.f.implicitWidth >= row.implicitWidth)
        }

        function test_preview_line() {
            const l = createTemporaryObject(lineC, tc)
            const caption = l.children[0], value = l.children[1]
            compare(caption.text, "Preview")
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(caption.color, dark ? "#b5b5ba" : "#5f5f64"))
            }
            const h = l.implicitHeight
            verify(h > 0, "an empty text keeps the row's height")
            compare(value.x, caption.width + 12)
            compare(value.width, 200 - caption.width - 12)
            l.text = "2026/12 December/Trip/a very long folder name that cannot fit"
            compare(value.text, l.text, "a plain binding")
            verify(value.truncated, "elided at the end")
            compare(value.elide, Text.ElideRight)
            compare(l.implicitHeight, h)
        }
    }
}
