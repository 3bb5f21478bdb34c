import QtQuick
import QtTest
import KorvelTest
import Korvel

// The metadata form as the loupe's Metadata tab shows it, in both appearances: every row kind,
// a pair, a yes/no field, multi-line fields, keyword chips with suggestions and an open
// recent-values popup. With KORVEL_UI_SHOTS set the page is saved as metadata_form_dark.png and
// metadata_form_light.png for looking at.
Rectangle {
    id: page
    width: 760
    height: 900
    color: Theme.surface

    function row(fields) { return Probe.record("korvel::bridge::MetaRow", fields) }

    MetaRowModel { id: meta }

    MetadataForm {
        id: form
        x: 0
        y: 0
        width: 400
        height: 900
        rows: meta.model
        suggestions: ["sea › coast", "seal", "season"]
        chip_typing: (r, t) => false
    }

    TestCase {
        name: "MetadataPage"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function sized(item, path) {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (!c.visible) continue
                if (c.width <= 0 || c.height <= 0) {
                    if (c.children.length === 0 && c.text === undefined) continue
                    if (c.text !== undefined && c.text === "") continue
                    fail(path + "/" + c + " has no size")
                }
                sized(c, path + "/" + c)
            }
        }

        function test_page() {
            meta.reset([
                page.row({ section_title: "Production", field_count: 8, open: true, lines: 0 }),
                page.row({ label: "Production", value: "Northern Lights", shown: true, recent: ["Northern Lights", "Blue Hour"] }),
                page.row({ label: "Scene", value: "12", shown: true, field_flag: true, recent: ["11", "12A"] }),
                page.row({ label: "Shot", value: "4", shown: true, prev_field_flag: true, recent: ["3"] }),
                page.row({ label: "Take", value: "3", shown: true, field_flag: true }),
                page.row({ label: "Reel", value: "A001", shown: true, prev_field_flag: true }),
                page.row({ label: "Circled take", value: "True", shown: true, is_check: true }),
                page.row({ label: "Note", value: "Sun behind the ridge at the end; keep the last 10 s.", shown: true, lines: 2 }),
                page.row({ section_title: "Content", field_count: 3, open: true, section_text: "from file · saved to sidecar", lines: 0 }),
                page.row({ label: "Headline", value: "", shown: true }),
                page.row({ label: "Description/caption", value: "Two fishing boats leave the harbour before dawn, lights on, gulls following.", shown: true, lines: 4, recent: ["Harbour at dawn"] }),
                page.row({ label: "Keywords", shown: true, is_keywords: true, keywords: ["harbour", "boats", "dawn", "places › Norway › Lofoten", "gulls"] }),
                page.row({ section_title: "Rights", field_count: 1, open: false, lines: 0 }),
                page.row({ label: "Copyright notice", value: "© 2026", shown: false }),
                page.row({ section_title: "Contact", field_count: 0, open: false, lines: 0 }),
            ])
            const kw = form.row_item(11).view.field
            kw.input.forceActiveFocus()
            keyClick("s")
            keyClick("e")
            keyClick(Qt.Key_Down)
            verify(kw.suggestion_box)
            const history = form.row_item(10).view.first.history
            history.open_popup()
            tryCompare(history.popup, "opened", true)
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(page)
                sized(form.contentChildren[0], "form")
                Probe.shot(page, "metadata_form_" + (dark ? "dark" : "light"))
            }
            history.popup.close()
        }
    }
}
