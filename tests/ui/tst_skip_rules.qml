import QtQuick
import QtTest
import KorvelTest
import Korvel

// SkipRulesForm, on an owner that stores what the form hands back.
Item {
    id: tc
    width: 700
    height: 300

    Component {
        id: ownerC
        Item {
            id: owner
            property mediaTemplateData tpl
            property alias form: f
            SkipRulesForm {
                id: f
                width: 600
                template: owner.tpl
                onStore: (t) => owner.tpl = t
            }
        }
    }
    Component { id: spyC; SignalSpy { signalName: "edited" } }

    TestCase {
        name: "SkipRules"
        when: windowShown

        function init() { TemplateHandlers.install() }
        function cleanup() { Theme.dark = false; tc.forceActiveFocus() }

        function make(t) {
            const o = createTemporaryObject(ownerC, tc, { tpl: t === undefined ? TemplateHandlers.factory(0) : t })
            return { o: o, f: o.form, edited: createTemporaryObject(spyC, tc, { target: o.form }) }
        }
        function part(s, name) { return findChild(s.f, name) }
        function type(field, text) {
            field.set_cursor(1000)
            for (const ch of text) keyClick(ch)
        }
        readonly property string example: "E.g. AVCHD<2MB; PROXY (with a size: only while it holds less)"

        function test_empty_fields_show_none() {
            const s = make()
            compare(findChild(s.f, "title").text, "Skip files")
            for (const name of ["files", "folders"]) {
                compare(part(s, name).placeholder, "None")
                compare(part(s, name).text, "")
            }
            compare(s.o.tpl.skip_files, "")
            compare(s.o.tpl.skip_folders, "")
            compare(part(s, "files_hint").text, "E.g. .thumbs; .xml; *S03.mp4")
            compare(part(s, "folders_hint").text, example)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(part(s, "folders_hint").color, dark ? "#b5b5ba" : "#5f5f64"))
                verify(Qt.colorEqual(part(s, "files_hint").color, dark ? "#b5b5ba" : "#5f5f64"))
            }
        }

        function test_folder_rules_data() {
            return [
                { tag: "accepted", text: "AVCHD<2MB; PROXY", error: "" },
                { tag: "no size", text: "AVCHD<2XB", error: "Ignore folders: \u201c2XB\u201d isn't a size (e.g. 2MB)." },
                { tag: "no name", text: "<2MB", error: "Ignore folders: \u201c<2MB\u201d needs a folder name before '<'." },
            ]
        }
        function test_folder_rules(data) {
            const s = make()
            type(part(s, "folders"), data.text)
            compare(s.o.tpl.skip_folders, data.text)
            compare(s.edited.count, data.text.length, "one per keystroke")
            compare(s.f.error, data.error)
            const hint = part(s, "folders_hint")
            compare(hint.text, data.error === "" ? example : data.error)
            for (const dark of [false, true]) {
                Theme.dark = dark
                const colour = data.error === "" ? (dark ? "#b5b5ba" : "#5f5f64") : (dark ? "#ff6b5e" : "#c62828")
                verify(Qt.colorEqual(hint.color, colour))
            }
            compare(part(s, "files_hint").text, "E.g. .thumbs; .xml; *S03.mp4", "shown under the folders only")
        }

        function test_file_rules_never_show_an_error() {
            const s = make()
            type(part(s, "files"), " <2XB; [")
            compare(s.o.tpl.skip_files, " <2XB; [", "kept as typed, not trimmed")
            compare(s.f.error, "")
            compare(part(s, "folders_hint").text, example)
            compare(s.o.tpl.folder, TemplateHandlers.factory(0).folder, "other fields unchanged")
        }

        function test_loading_a_template_raises_nothing() {
            const s = make()
            let t = TemplateRecord.replaced(TemplateHandlers.factory(0), "skip_files", ".xml")
            t = TemplateRecord.replaced(t, "skip_folders", "PROXY")
            s.o.tpl = t
            compare(part(s, "files").text, ".xml")
            compare(part(s, "folders").text, "PROXY")
            compare(s.edited.count, 0)
        }

        function test_long_error_is_elided_and_fields_keep_80_px() {
            const s = make()
            s.o.tpl = TemplateRecord.replaced(s.o.tpl, "skip_folders", "AVERYLONGFOLDERNAME<12XB")
            const hint = part(s, "folders_hint")
            s.f.width = 300
            verify(hint.truncated)
            compare(hint.lineCount, 1, "never wraps")
            s.f.width = 100
            compare(part(s, "files").width, 80)
            compare(part(s, "folders").width, 80)
            compare(part(s, "folders").x, 0, "inside its column")
        }

        function test_layout() {
            const s = make()
            const title = findChild(s.f, "title")
            const files = part(s, "files"), folders = part(s, "folders")
            compare(files.width, (600 - 32) / 2)
            compare(folders.width, (600 - 32) / 2)
            compare(folders.parent.x, (600 - 32) / 2 + 32)
            compare(files.parent.y, title.height + 8)
            compare(files.height, 32)
            compare(part(s, "files_hint").y, files.y + 32 + 8)
            compare(s.f.implicitHeight, files.parent.y + part(s, "files_hint").y + part(s, "files_hint").height)
        }
    }
}
