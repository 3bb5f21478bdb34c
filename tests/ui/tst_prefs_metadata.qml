import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Metadata page of the Preferences window against a scripted interface: the four bound
// texts, the two buttons and what they raise, the fixed column with its rows, and the elided
// location beside the cut-off version. With KORVEL_UI_SHOTS set the page is saved as
// prefs_metadata_dark.png and prefs_metadata_light.png.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; PrefsHarness {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "PrefsMetadata"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function make() {
            const h = createTemporaryObject(harnessC, tc)
            h.api.current_tab = 4
            h.window.requestActivate()
            tryVerify(() => h.window.active, 5000, "the window becomes active")
            return h
        }
        function part(h, name) { return h.named(h.page(4), name) }
        function fill(h) {
            h.api.template_summary = "1 field set"
            h.api.history_summary = "5 recent values across 2 fields"
            h.api.has_history = true
            h.api.exiftool_version = "12.76"
            h.api.exiftool_location = "/usr/share/perl5/Image/ExifTool/exiftool"
        }

        function test_before_the_controller_fills_it() {
            const h = make()
            for (const n of ["template_summary", "history_summary", "exiftool_version",
                             "exiftool_location"])
                compare(part(h, n).text, "", n)
            verify(!part(h, "clear_history").enabled)
            verify(part(h, "edit_template").enabled)
        }

        function test_buttons_data() {
            return [
                { tag: "with history", history: true, calls: ["edit_template", "clear_history"] },
                { tag: "without history", history: false, calls: ["edit_template"] },
            ]
        }
        function test_buttons(data) {
            const h = make()
            fill(h)
            h.api.has_history = data.history
            const calls = []
            for (const s of ["edit_template", "clear_history", "changed"])
                h.api[s].connect(() => calls.push(s))
            mouseClick(part(h, "edit_template"))
            mouseClick(part(h, "clear_history"))
            compare(calls, data.calls)
            compare(part(h, "clear_history").enabled, data.history)
        }

        function test_texts_follow_the_interface() {
            const h = make()
            fill(h)
            compare(part(h, "template_summary").text, "1 field set")
            compare(part(h, "history_summary").text, "5 recent values across 2 fields")
            compare(part(h, "exiftool_version").text, "12.76")
            h.api.history_summary = "No recent values"
            h.api.has_history = false
            compare(part(h, "history_summary").text, "No recent values")
            verify(!part(h, "clear_history").enabled)
            compare(part(h, "exiftool_title").text, "exiftool")
            compare(part(h, "version_caption").text, "Version:")
            compare(part(h, "location_caption").text, "Location:")
        }

        function test_geometry() {
            const h = make()
            fill(h)
            const column = part(h, "metadata_column")
            compare([column.x, column.y, column.width], [32, 24, 580])
            for (const r of [["template_row", "template_summary", "edit_template"],
                             ["history_row", "history_summary", "clear_history"]]) {
                compare(part(h, r[0]).height, 32, r[0])
                compare(part(h, r[1]).x, 0)
                compare(part(h, r[1]).width, 428, r[1])
                compare(part(h, r[2]).x, 440, r[2])
                compare(part(h, r[2]).width, 140, r[2])
            }
            for (const l of [["version_caption", "exiftool_version"],
                             ["location_caption", "exiftool_location"]]) {
                compare(part(h, l[0]).width, 80)
                compare(part(h, l[1]).x, 92)
                compare(part(h, l[1]).width, 488)
            }
            const hint = part(h, "template_hint")
            const title = part(h, "history_title")
            compare(title.mapToItem(column, 0, 0).y - (hint.y + hint.height), 57,
                    "57 px from a hint to the next title")
            const t1 = part(h, "template_title").height
            compare(part(h, "template_row").y, t1 + 8)
            compare(hint.y, t1 + 48)
        }

        function test_long_texts_data() {
            return [
                { tag: "location", name: "exiftool_location", elide: Text.ElideRight },
                { tag: "version", name: "exiftool_version", elide: Text.ElideNone },
            ]
        }
        function test_long_texts(data) {
            const h = make()
            h.api[data.name.replace("exiftool_", "exiftool_")] = "/very/long/".repeat(30)
            const t = part(h, data.name)
            compare(t.elide, data.elide)
            compare(t.width, 488)
            verify(t.implicitWidth > 488)
            h.api.template_summary = "A summary far too long for its place ".repeat(8)
            compare(part(h, "template_row").height, 32)
            compare(part(h, "edit_template").x, 440)
        }

        function test_accessibility() {
            const h = make()
            fill(h)
            h.api.has_history = false
            compare(Probe.role(part(h, "edit_template")), Accessible.Button)
            compare(Probe.name(part(h, "clear_history")), "Clear history")
            compare(Probe.name(part(h, "exiftool_title")), "exiftool")
            compare(Probe.name(part(h, "exiftool_location")),
                    "/usr/share/perl5/Image/ExifTool/exiftool")
            Probe.press(part(h, "clear_history"))
            const clears = createTemporaryObject(spyC, tc, { target: h.api, signalName: "clear_history" })
            Probe.press(part(h, "clear_history"))
            compare(clears.count, 0, "a disabled button ignores the default action")
        }

        function test_shots() {
            const h = make()
            fill(h)
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(h.window.contentItem)
                Probe.shot(h.window.contentItem, "prefs_metadata_" + (dark ? "dark" : "light"))
            }
        }
    }
}
