import QtQuick
import QtTest
import KorvelTest
import Korvel

// MediaTemplateForm on an owner that stores what the form hands back, and the harness window of
// the template widgets (both arrangements, dark and light) rendered for looking at it.
Rectangle {
    id: tc
    width: 1240
    height: 860
    color: Theme.window

    Component {
        id: ownerC
        Item {
            id: owner
            property mediaTemplateData tpl
            property alias form: f
            MediaTemplateForm {
                id: f
                width: 400
                project: "Trip"
                template: owner.tpl
                onStore: (t) => owner.tpl = t
            }
        }
    }
    Component { id: spyC; SignalSpy { signalName: "edited" } }

    // The harness: the Preferences arrangement (bar, wide form, skip rules) at the left and the
    // Ingest folders sheet (bar, narrow form) on a sheet surface at the right, on one record.
    Component {
        id: harnessC
        Item {
            id: page
            property mediaTemplateData tpl
            property alias wide_form: wide
            property alias narrow_bar: narrow_bar
            anchors.fill: parent
            PresetBar { x: 32; y: 24; width: 776; template: page.tpl; onStore: (t) => page.tpl = t }
            MediaTemplateForm {
                id: wide
                x: 32; y: 80; width: 776; wide: true; project: "Trip"
                template: page.tpl; onStore: (t) => page.tpl = t
            }
            SkipRulesForm {
                x: 32; y: wide.y + wide.implicitHeight + 32; width: 776
                template: page.tpl; onStore: (t) => page.tpl = t
            }
            Rectangle {
                x: 840; width: 400; height: parent.height
                color: Theme.surface
                PresetBar {
                    id: narrow_bar
                    x: 32; y: 24; width: 336
                    template: page.tpl; onStore: (t) => page.tpl = t
                }
                MediaTemplateForm {
                    x: 32; y: 80; width: 336; project: "Trip"
                    template: page.tpl; onStore: (t) => page.tpl = t
                }
            }
        }
    }

    TestCase {
        name: "TemplateForm"
        when: windowShown

        function init() { TemplateHandlers.install() }
        function cleanup() { Theme.dark = false; tc.forceActiveFocus() }

        function make(t, props) {
            const o = createTemporaryObject(ownerC, tc, { tpl: t === undefined ? TemplateHandlers.factory(0) : t })
            for (const k in props || {}) o.form[k] = props[k]
            return { o: o, f: o.form, edited: createTemporaryObject(spyC, tc, { target: o.form }) }
        }
        function renaming(t) { return TemplateRecord.replaced(t || TemplateHandlers.factory(0), "rename", true) }
        function field(m, name) { return findChild(m.f, name) }

        function test_kind_word_data() {
            return [
                { tag: "photos", kind: 0, word: "photos" },
                { tag: "video", kind: 1, word: "clips" },
                { tag: "audio", kind: 2, word: "recordings" },
                { tag: "above", kind: 3, word: "recordings" },
                { tag: "below", kind: -1, word: "recordings" },
            ]
        }
        function test_kind_word(data) {
            const m = make(undefined, { kind: data.kind })
            compare(m.f.kind_text, data.word)
            compare(m.f.folder_fields.kind_text, data.word)
            compare(m.f.name_fields.kind_text, data.word)
            compare(findChild(m.f, "copy_title").text, "Copy " + data.word)
        }

        function test_validity_data() {
            return [
                { tag: "factory template", field: "", value: "", valid: true },
                { tag: "folder problem", field: "folder", value: "{counter}", valid: false },
                { tag: "name problem", field: "name", value: "", valid: false },
                { tag: "counter problem", field: "counter", value: "12a", valid: false },
                { tag: "skip error alone", field: "skip_folders", value: "AVCHD<2XB", valid: false },
                { tag: "accepted skip rules", field: "skip_folders", value: "AVCHD<2MB; PROXY", valid: true },
                { tag: "any file rules", field: "skip_files", value: "<2XB", valid: true },
            ]
        }
        function test_validity(data) {
            let t = renaming()
            if (data.field !== "") t = TemplateRecord.replaced(t, data.field, data.value)
            const m = make(t)
            compare(m.f.valid, data.valid)
            compare(m.edited.count, 0, "a load is no edit")
        }

        function test_skip_rules_are_asked_only_without_a_problem() {
            let t = TemplateRecord.replaced(TemplateHandlers.factory(0), "folder", "{counter}")
            t = TemplateRecord.replaced(t, "skip_folders", "AVCHD<2XB")
            const m = make(t)
            verify(!m.f.valid)
            compare(m.f.preview.folder_error, "Folder template: {counter} only works in Rename as.")
            m.o.tpl = TemplateRecord.replaced(m.o.tpl, "folder", "A")
            verify(!m.f.valid, "the skip error alone")
            m.o.tpl = TemplateRecord.replaced(m.o.tpl, "skip_folders", "")
            verify(m.f.valid)
        }

        function test_installing_the_logic_updates_a_built_form() {
            TemplateHandlers.clear()
            const m = make()
            compare(m.f.preview.folder, "")
            compare(m.f.preview.name, "")
            verify(m.f.valid)
            compare(findChild(m.f, "chips").children.length, 1, "no chips, only the repeater")
            m.o.tpl = TemplateRecord.replaced(m.o.tpl, "skip_folders", "AVCHD<2XB")
            verify(m.f.valid, "without handlers every template passes")
            TemplateHandlers.install()
            compare(m.f.preview.folder, "2026/12 December/Trip")
            compare(m.f.preview.name, "_QRT8983.ARW (the camera's names)")
            verify(!m.f.valid)
            compare(findChild(m.f, "preview").text, "2026/12 December/Trip")
        }

        function test_tokens_go_to_the_field_edited_last() {
            const m = make(renaming(TemplateRecord.replaced(TemplateHandlers.factory(0), "folder", "F")))
            const chips = m.f.token_chips
            m.o.tpl = TemplateRecord.replaced(m.o.tpl, "name", "N")
            // A new form: the folder template, though nothing was touched.
            chips.token_clicked("{ext}")
            compare(m.o.tpl.folder, "F{ext}")
            compare(m.o.tpl.name, "N")
            compare(m.edited.count, 1)
            mouseClick(field(m, "name"))
            compare(m.f.last_edited, 1)
            chips.token_clicked("{day0}")
            compare(m.o.tpl.name, "N{day0}")
            mouseClick(field(m, "counter"))
            compare(m.f.last_edited, 1, "the counter field is no token target")
            chips.token_clicked("{hour0}")
            compare(m.o.tpl.name, "N{day0}{hour0}")
            compare(field(m, "name").cursor, 14, "after the token, with the focus back in the field")
            mouseClick(field(m, "folder"))
            compare(m.f.last_edited, 0)
            keyClick(Qt.Key_Home)
            chips.token_clicked("{year4}")
            compare(m.o.tpl.folder, "{year4}F{ext}")
            compare(m.edited.count, 4)
            // A chip click goes the same way as the callback.
            mouseClick(findChild(m.f, "chips").children[0])
            compare(m.o.tpl.folder, "{year4}{source}F{ext}")
        }

        function test_refused_inserts_raise_nothing() {
            const m = make(TemplateRecord.replaced(TemplateHandlers.factory(0), "folder_choice", 1))
            const before = JSON.stringify(m.o.tpl)
            m.f.token_chips.token_clicked("{ext}")
            compare(JSON.stringify(m.o.tpl), before, "the folder template field is disabled")
            mouseClick(field(m, "name"))
            compare(m.f.last_edited, 0, "a disabled name field takes no focus")
            m.f.name_fields.text_edited()
            m.f.token_chips.token_clicked("{ext}")
            compare(JSON.stringify(m.o.tpl), before, "renaming is off")
            compare(m.edited.count, 0)
        }

        function test_edits_are_reported_once_each() {
            const m = make(renaming())
            field(m, "name").set_cursor(0)
            keyClick("a")
            keyClick("b")
            compare(m.edited.count, 2, "one per keystroke")
            field(m, "structure").pick(1)
            field(m, "structure").pick(1)
            compare(m.edited.count, 4, "one per pick, also of the entry shown")
            mouseClick(field(m, "restart"), 8, 14)
            compare(m.edited.count, 5)
            m.o.tpl = TemplateHandlers.factory(2)
            compare(m.edited.count, 5, "none on a load")
            compare(field(m, "name").text, TemplateHandlers.factory(2).name)
        }

        function test_switching_the_arrangement_keeps_record_and_target() {
            const m = make(renaming())
            mouseClick(field(m, "name"))
            compare(m.f.last_edited, 1)
            const before = JSON.stringify(m.o.tpl)
            m.f.wide = true
            compare(JSON.stringify(m.o.tpl), before)
            compare(m.f.last_edited, 1)
            verify(!findChild(m.f.name_fields, "name").has_focus, "the children start without focus")
            compare(findChild(m.f.name_fields, "name").text, m.o.tpl.name)
            const name = m.o.tpl.name
            m.f.token_chips.token_clicked("{ext}")
            compare(m.o.tpl.name, name + "{ext}", "still the name")
            m.f.wide = false
            verify(findChild(m.f.folder_fields.parent, "rule") !== null)
        }

        function test_rule_colour() {
            const m = make()
            const rule = findChild(m.f, "rule")
            compare(rule.height, 1)
            Theme.dark = true
            verify(Qt.colorEqual(rule.color, "#38383a"))
            Theme.dark = false
            verify(Qt.colorEqual(rule.color, "#d1d1d1"))
            m.f.wide = true
            tryVerify(() => findChild(m.f, "rule") === null, 1000, "the wide arrangement has no rule")
        }

        function test_narrow_height_follows_the_width() {
            const m = make(renaming())
            const sum = () => m.f.folder_fields.implicitHeight + m.f.name_fields.implicitHeight
                              + m.f.token_chips.implicitHeight + 81
            tryCompare(m.f, "implicitHeight", sum())
            compare(findChild(m.f, "rule").y, m.f.folder_fields.height + 28)
            compare(m.f.name_fields.y, findChild(m.f, "rule").y + 1 + 24)
            compare(m.f.token_chips.y, m.f.name_fields.y + m.f.name_fields.height + 28)
            const wide_h = m.f.implicitHeight
            m.f.width = 260
            tryVerify(() => m.f.implicitHeight > wide_h, 1000, "the chips wrap onto more lines")
            tryCompare(m.f, "implicitHeight", sum())
        }

        function test_wide_arrangement() {
            const m = make(renaming(), { wide: true })
            m.f.width = 776
            const folder = m.f.folder_fields, name = m.f.name_fields, chips = m.f.token_chips
            compare(folder.x, 0)
            compare(folder.width, (776 - 32) / 2)
            compare(name.x, folder.width + 32)
            compare(name.width, (776 - 32) / 2)
            compare(folder.height, name.height, "both columns are as tall as the row")
            compare(chips.y, folder.height + 24)
            compare(chips.width, 776)
            tryCompare(m.f, "implicitHeight",
                       Math.max(folder.implicitHeight, name.implicitHeight) + 24 + chips.implicitHeight)
            verify(m.f.implicitWidth >= 340 + 340 + 32)
            m.f.width = 300
            verify(folder.width >= folder.implicitWidth && name.width >= name.implicitWidth,
                   "a narrow form keeps each column at its minimum")
        }

        function test_harness_shots() {
            const h = createTemporaryObject(harnessC, tc, { tpl: renaming() })
            h.tpl = TemplateRecord.replaced(h.tpl, "counter", "12a")
            h.tpl = TemplateRecord.replaced(h.tpl, "skip_folders", "AVCHD<2XB")
            TemplateLogic.save_preset(h.tpl, 0, "Trip")
            TemplateLogic.revision += 1
            mouseClick(findChild(h.narrow_bar, "save"))
            keyClick("T")
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(h)
                Probe.shot(tc, dark ? "template_widgets_dark" : "template_widgets_light")
            }
            verify(!h.wide_form.valid)
        }
    }
}
