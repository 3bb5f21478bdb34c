import QtQuick
import QtTest
import KorvelTest
import Korvel

// FolderFields, on an owner that stores what the fields hand back.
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
            FolderFields {
                id: f
                width: 400
                kind_text: "clips"
                template: owner.tpl
                preview: TemplateLogic.preview(owner.tpl, 1, "Trip")
                onStore: (t) => owner.tpl = t
            }
        }
    }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "FolderFields"
        when: windowShown

        function init() { TemplateHandlers.install() }
        function cleanup() { Theme.dark = false; tc.forceActiveFocus() }

        function make(t) {
            const o = createTemporaryObject(ownerC, tc, { tpl: t === undefined ? TemplateHandlers.factory(1) : t })
            return { o: o, f: o.fields, edited: createTemporaryObject(spyC, tc, { target: o.fields, signalName: "edited" }),
                     text_edited: createTemporaryObject(spyC, tc, { target: o.fields, signalName: "text_edited" }) }
        }
        function part(n, name) { return findChild(n.f, name) }
        function folder(t, text) { return TemplateRecord.replaced(t, "folder", text) }

        function test_titles_and_choices() {
            const n = make()
            compare(part(n, "structure_title").text, "Source directory structure")
            compare(part(n, "copy_title").text, "Copy clips")
            n.f.kind_text = ""
            compare(part(n, "copy_title").text, "Copy ")
            compare(part(n, "template_title").text, "Folder template")
            compare(part(n, "structure").options, ["Ignore \u2014 copy all into one folder", "Keep camera folders"])
            compare(part(n, "folder_mode").options, ["Into folder with name", "Into the destination folder"])
            compare(part(n, "preview").text, "Trip/2026-12-19/Video")
            // The second and third titles are 8 px taller, their text at the bottom.
            const first = part(n, "structure_title")
            compare(part(n, "copy_title").height, first.implicitHeight + 8)
            compare(part(n, "copy_title").verticalAlignment, Text.AlignBottom)
            compare(part(n, "template_title").height, first.implicitHeight + 8)
        }

        function test_picks_write_the_record_and_raise_edited_once_data() {
            return [
                { tag: "keep camera folders", drop: "structure", index: 1, field: "structure", preview: "Trip/2026-12-19/Video/<camera folder>" },
                { tag: "structure picked again", drop: "structure", index: 0, field: "structure", preview: "Trip/2026-12-19/Video" },
                { tag: "into the destination", drop: "folder_mode", index: 1, field: "folder_choice", preview: "(the destination folder)" },
                { tag: "folder mode picked again", drop: "folder_mode", index: 0, field: "folder_choice", preview: "Trip/2026-12-19/Video" },
            ]
        }
        function test_picks_write_the_record_and_raise_edited_once(data) {
            const n = make()
            let seen = []
            n.f.edited.connect(() => seen.push(n.o.tpl[data.field]))
            const drop = part(n, data.drop)
            mouseClick(drop)
            verify(drop.popup_open)
            drop.pick(data.index)
            compare(seen, [data.index])
            compare(drop.current_index, data.index)
            compare(part(n, "preview").text, data.preview)
            compare(n.o.tpl.folder, TemplateHandlers.factory(1).folder, "other fields unchanged")
            n.o.tpl = TemplateRecord.replaced(n.o.tpl, data.field, 1 - data.index)
            compare(drop.current_index, 1 - data.index, "the index follows the record")
            compare(n.edited.count, 1)
            compare(n.text_edited.count, 0)
        }

        function test_destination_folder_disables_the_template_field() {
            const n = make(TemplateRecord.replaced(TemplateHandlers.factory(1), "folder_choice", 1))
            const field = part(n, "folder")
            verify(!field.enabled)
            compare(field.text, TemplateHandlers.factory(1).folder, "the stored text stays shown")
            const before = JSON.stringify(n.o.tpl)
            n.f.insert("{year4}")
            compare(JSON.stringify(n.o.tpl), before)
            verify(!field.has_focus, "no cursor moved")
            compare(n.edited.count, 0)
            compare(n.text_edited.count, 0)
            part(n, "folder_mode").pick(0)
            verify(field.enabled)
            compare(field.text, TemplateHandlers.factory(1).folder)
        }

        function test_insert_at_the_cursor_data() {
            return [
                { tag: "at the end", at: 99, result: "Trip{year4}", caret: 11 },
                { tag: "at the start", at: 0, result: "{year4}Trip", caret: 7 },
                { tag: "after a two-byte character", text: "Ré/x", at: 3, result: "Ré{year4}/x", caret: 10 },
            ]
        }
        function test_insert_at_the_cursor(data) {
            const n = make(folder(TemplateHandlers.factory(1), data.text || "Trip"))
            const field = part(n, "folder")
            field.set_cursor(data.at)
            n.edited.clear()
            let order = []
            n.f.edited.connect(() => order.push("edited " + n.o.tpl.folder))
            n.f.insert("{year4}")
            compare(n.o.tpl.folder, data.result)
            verify(field.has_focus)
            compare(field.cursor, data.caret)
            compare(order, ["edited " + data.result])
        }

        function test_focus_and_typing() {
            const n = make(folder(TemplateHandlers.factory(1), "A"))
            mouseClick(part(n, "folder"))
            compare(n.text_edited.count, 1, "clicking into the field")
            compare(n.edited.count, 0)
            let order = []
            n.f.text_edited.connect(() => order.push("text_edited " + n.o.tpl.folder))
            n.f.edited.connect(() => order.push("edited " + n.o.tpl.folder))
            keyClick(Qt.Key_End)
            keyClick("b")
            compare(order, ["text_edited Ab", "edited Ab"])
            keyClick(Qt.Key_Backspace)
            compare(n.edited.count, 2, "one per keystroke")
            compare(n.o.tpl.folder, "A")
        }

        function test_problem_line_comes_and_goes() {
            const n = make(folder(TemplateHandlers.factory(1), "Trip"))
            const line = findChild(n.f, "FolderFieldsProblemLine")
            const h = n.f.implicitHeight
            compare(line.item, null)
            n.o.tpl = folder(n.o.tpl, "{counter}")
            verify(line.item)
            compare(line.item.text, "Folder template: {counter} only works in Rename as.")
            compare(part(n, "preview").text, "")
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(line.item.color, dark ? "#ff6b5e" : "#c62828"))
            }
            tryCompare(n.f, "implicitHeight", h + line.item.height + 8)
            n.o.tpl = folder(n.o.tpl, "Trip")
            compare(line.item, null)
            tryCompare(n.f, "implicitHeight", h)
        }

        function test_layout() {
            const n = make()
            const parts = ["structure_title", "structure", "copy_title", "folder_mode", "template_title", "folder", "preview"]
            let y = 0
            for (const name of parts) {
                compare(part(n, name).y, y, name)
                y += part(n, name).height + 8
            }
            compare(n.f.implicitHeight, y - 8)
            for (const name of ["structure", "folder_mode", "folder"]) compare(part(n, name).height, 32)
            n.f.width = 60
            compare(part(n, "structure").width, 120, "a drop-down is never narrower than 120 px")
            compare(part(n, "folder").width, 80)
            compare(n.f.implicitWidth, 120)
        }
    }
}
