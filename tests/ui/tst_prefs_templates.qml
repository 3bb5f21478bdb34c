import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Templates page of the Preferences window with the test handlers of TemplateLogic: the
// commit step, the media-kind list and its selection step, and the page's geometry.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; PrefsHarness {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "PrefsTemplates"
        when: windowShown

        function init() { TemplateHandlers.install() }
        function cleanup() { Theme.dark = false }

        function make(kind) {
            const h = createTemporaryObject(harnessC, tc)
            h.api.template_kind = kind || 0
            h.fill_templates()
            h.api.current_tab = 1
            h.window.requestActivate()
            tryVerify(() => h.window.active, 5000, "the window becomes active")
            return h
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function part(h, name) { return h.named(h.page(1), name) }
        function form_part(h, name) { return h.named(part(h, "template_form"), name) }
        // Types `text` at the end of the folder template field.
        function type_folder(h, text) {
            const field = form_part(h, "folder")
            mouseClick(field)
            keyClick(Qt.Key_End)
            for (const ch of text) keyClick(ch)
        }

        function test_commit_writes_the_row_before_changed() {
            const h = make(1)
            const rows = []
            const f = () => rows.push(h.api.media_template(1).folder)
            h.api.changed.connect(f)
            const before = h.api.media_template(1).folder
            type_folder(h, "x")
            compare(h.api.edited_template.folder, before + "x")
            compare(rows, [before + "x"], "one changed, with the row already written")
            compare(h.api.media_template(0), TemplateHandlers.factory(0), "other kinds untouched")
            h.api.changed.disconnect(f)
        }

        function test_an_edit_survives_a_kind_switch_and_a_tab_switch() {
            const h = make(0)
            type_folder(h, "/shoot")
            const edited = h.api.edited_template
            const changes = spy(h.api, "changed")

            mouseClick(part(h, "kind_1"))
            compare(h.api.template_kind, 1)
            compare(h.api.edited_template, TemplateHandlers.factory(1))
            compare(part(h, "kind_title").text, "Video")
            compare(part(h, "kind_description").text, "Clips with their chapters and sidecar files.")
            mouseClick(part(h, "kind_0"))
            compare(h.api.edited_template, edited)
            compare(form_part(h, "folder").text, edited.folder)
            compare(changes.count, 0, "selecting a kind is no edit")

            h.api.current_tab = 0
            compare(h.page(1), null)
            h.api.current_tab = 1
            compare(h.api.template_kind, 0)
            compare(form_part(h, "folder").text, edited.folder)
            compare(h.api.media_template(0), edited)
            compare(changes.count, 0)
        }

        function test_selecting_writes_back_what_was_not_committed() {
            // A template in edited_template that no commit step wrote yet is kept in its row.
            const h = make(2)
            const t = TemplateRecord.replaced(h.api.edited_template, "name", "{counter}")
            h.api.edited_template = t
            mouseClick(part(h, "kind_2"))
            compare(h.api.media_template(2), t, "clicking the selected kind writes back and reloads")
            compare(h.api.edited_template, t)
            mouseClick(part(h, "kind_0"))
            compare(h.api.media_template(2), t)
        }

        function test_a_preset_load_commits_once() {
            const h = make(0)
            TemplateHandlers.set_tokens(-1)
            const custom = TemplateRecord.replaced(TemplateHandlers.factory(0), "folder", "Elsewhere")
            h.fill_templates([custom, TemplateHandlers.factory(1), TemplateHandlers.factory(2)])
            const changes = spy(h.api, "changed")
            const presets = h.named(part(h, "preset_bar"), "presets")
            compare(presets.current_value, "Custom")
            mouseClick(presets)
            mouseClick(presets, 20, 34 + 4 + 14)  // "Default"
            compare(changes.count, 1)
            compare(h.api.media_template(0), TemplateHandlers.factory(0))
            compare(h.api.edited_template, TemplateHandlers.factory(0))
        }

        function test_kind_rows() {
            const h = make(0)
            const into_destination = TemplateRecord.replaced(TemplateHandlers.factory(1), "folder_choice", 1)
            h.fill_templates([TemplateHandlers.factory(0), into_destination, TemplateHandlers.factory(2)])
            const names = ["Photos", "Video", "Audio"]
            for (let k = 0; k < 3; ++k) {
                const row = part(h, "kind_" + k)
                compare(h.named(row, "name").text, names[k])
                compare(Probe.role(row), 37 /* QAccessible::PageTab */)
                compare(Probe.name(row), names[k])
                compare(Probe.selected(row), k === 0)
                compare(Probe.actions(row), [], "selected with the pointer alone")
            }
            compare(h.named(part(h, "kind_0"), "place").text, TemplateHandlers.factory(0).folder)
            compare(h.named(part(h, "kind_1"), "place").text, "(destination folder)")

            // The second line follows each commit of the selected kind.
            type_folder(h, "Z")
            compare(h.named(part(h, "kind_0"), "place").text, TemplateHandlers.factory(0).folder + "Z")

            // Fills: selected, hovered, neither; the selected fill wins over the hover.
            const photos = part(h, "kind_0")
            const video = part(h, "kind_1")
            for (const dark of [true, false]) {
                Theme.dark = dark
                mouseMove(photos, 100, 20)
                compare(photos.color, Theme.accent_soft)
                compare(h.named(photos, "icon").color, Theme.accent)
                mouseMove(video, 100, 20)
                compare(video.color, Theme.control_hover)
                compare(photos.color, Theme.accent_soft)
                compare(h.named(video, "icon").color, Theme.text_secondary)
                mouseMove(part(h, "caption"), 10, 10)
                compare(Qt.colorEqual(video.color, "transparent"), true)
                compare(h.named(video, "place").color, Theme.text_secondary)
            }
        }

        function test_preview_uses_the_sample_project() {
            const h = make(0)
            const form = part(h, "template_form")
            compare(form.project, "Your Project")
            compare(form.wide, true)
            verify(form.preview.folder.indexOf("Your Project") >= 0, form.preview.folder)
        }

        function test_geometry() {
            const h = make(0)
            const page = h.page(1)
            function rect(item) {
                const p = item.mapToItem(page, 0, 0)
                return [p.x, p.y, item.width, item.height]
            }
            function near(item, want, what) {
                const got = rect(item)
                for (let i = 0; i < want.length; ++i) {
                    if (want[i] !== null) fuzzyCompare(got[i], want[i], 0.5, what + " [" + i + "]")
                }
            }
            near(page, [0, 0, 1040, 634], "page")
            near(part(h, "kind_column"), [0, 0, 230, 634], "kind column")
            near(part(h, "separator"), [230, 0, 1, 634], "separator")
            near(part(h, "template_column"), [231, 0, 809, 634], "template column")
            for (const n of ["header", "template_form", "divider", "skip_rules", "note"]) {
                near(part(h, n), [263, null, 745], n)
            }
            near(part(h, "header"), [null, 24], "header")
            near(part(h, "note"), [null, 634 - 24 - part(h, "note").height], "note, 24 above the bottom")

            const caption = part(h, "caption")
            const t = Math.ceil(caption.implicitHeight)
            near(caption, [12, 24, 206, t + 8], "caption")
            for (let k = 0; k < 3; ++k) {
                const row = part(h, "kind_" + k)
                near(row, [12, 24 + t + 8 + 4 + 55.2 * k, 206, 51.2], "kind row " + k)
                near(h.named(row, "icon"), [12 + 12, null, 16, 16], "icon")
                fuzzyCompare(rect(h.named(row, "icon"))[1] - rect(row)[1], 8, 0.01)
                near(h.named(row, "texts"), [12 + 40, null, 154, 51.2], "row texts")
                const name = h.named(row, "name")
                const place = h.named(row, "place")
                fuzzyCompare(name.y, (51.2 - name.height - place.height) / 2, 0.01, "texts centred as a pair")
                compare(place.y, name.y + name.height)
            }
            fuzzyCompare(rect(part(h, "kind_2"))[1] + 51.2, t + 197.6, 0.01, "third row's end")

            // Header: the title column as wide as its widest text, the preset bar 16 after it.
            const title_column = part(h, "title_column")
            compare(title_column.width, Math.ceil(Math.max(part(h, "kind_title").implicitWidth,
                                                           part(h, "kind_description").implicitWidth)))
            compare(part(h, "kind_title").font.pixelSize, 15)
            near(part(h, "preset_bar"), [263 + title_column.width + 16, 24, 745 - title_column.width - 16, part(h, "header").height], "preset bar")
            const header = part(h, "header")
            const form = part(h, "template_form")
            const divider = part(h, "divider")
            const skip = part(h, "skip_rules")
            compare(form.y, header.y + header.height + 16)
            compare(form.height, form.implicitHeight)
            compare(divider.y, form.y + form.height + 16)
            compare(divider.height, 1)
            compare(skip.y, divider.y + 1 + 16)
        }

        function test_screenshots() {
            const h = make(0)
            for (const dark of [true, false]) {
                Theme.dark = dark
                mouseMove(part(h, "kind_2"), 100, 20)
                waitForRendering(h.window.contentItem)
                Probe.shot(h.window.contentItem, "prefs_templates_" + (dark ? "dark" : "light"))
            }
        }
    }
}
