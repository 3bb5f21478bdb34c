import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// The General page of the Preferences window: every edit lands in its root property before
// `changed`, the enabled states follow their properties, the buttons that act at once raise
// their own callbacks, and the two columns have their geometry.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; PrefsHarness {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "PrefsGeneral"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function make() {
            const h = createTemporaryObject(harnessC, tc)
            h.window.requestActivate()
            tryVerify(() => h.window.active, 5000, "the window becomes active")
            return h
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function part(h, name) { return h.named(h.page(0), name) }
        // Records `key` of the interface each time `changed` is raised.
        function watch(h, key) {
            const seen = []
            const f = () => seen.push(h.api[key])
            h.api.changed.connect(f)
            return { seen: seen, stop: () => h.api.changed.disconnect(f) }
        }

        function test_radio_writes_its_value_before_changed_data() {
            return [
                { tag: "startup 1", key: "startup", name: "startup_1", from: 0, value: 1 },
                { tag: "startup 2", key: "startup", name: "startup_2", from: 0, value: 2 },
                { tag: "startup 3", key: "startup", name: "startup_3", from: 1, value: 3 },
                { tag: "startup 0", key: "startup", name: "startup_0", from: 3, value: 0 },
                { tag: "startup again", key: "startup", name: "startup_2", from: 2, value: 2 },
                { tag: "card ingest", key: "on_mount", name: "on_mount_1", from: 0, value: 1 },
                { tag: "card nothing", key: "on_mount", name: "on_mount_0", from: 1, value: 0 },
            ]
        }
        function test_radio_writes_its_value_before_changed(data) {
            const h = make()
            h.api[data.key] = data.from
            const w = watch(h, data.key)
            const radio = part(h, data.name)
            verify(radio.checked === (data.from === data.value))
            mouseClick(radio)
            compare(w.seen, [data.value], "one changed, with the new value in place")
            verify(radio.checked)
            w.stop()
        }

        function test_appearance_and_double_click_write_before_changed() {
            const h = make()
            const seg = part(h, "appearance")
            compare(seg.options, ["System", "Light", "Dark"])
            const w = watch(h, "appearance")
            mouseClick(seg, seg.width * 5 / 6, 16)
            compare(w.seen, [2])
            w.stop()
            h.api.appearance = 1
            compare(seg.current_index, 1, "the control follows the controller's writes again")

            const dd = part(h, "volume_double_click")
            compare(dd.options, [Qt.platform.os === "osx" ? "Finder" : "File manager",
                                 "Contact sheet", "Use as source"])
            const w2 = watch(h, "volume_double_click")
            mouseClick(dd)
            verify(dd.popup_open)
            mouseClick(dd, 20, 34 + 4 + 28 * 2 + 14)
            compare(w2.seen, [2])
            compare(dd.current_value, "Use as source")
            w2.stop()
            h.api.volume_double_click = 1
            compare(dd.current_value, "Contact sheet")
        }

        function test_check_box_writes_before_changed_data() {
            return [
                { tag: "notify_finished", key: "notify_finished" },
                { tag: "notify_auto_hide", key: "notify_auto_hide" },
                { tag: "auto_source", key: "auto_source" },
                { tag: "unmount_after", key: "unmount_after" },
                { tag: "remember_dests", key: "remember_dests" },
            ]
        }
        function test_check_box_writes_before_changed(data) {
            const h = make()
            h.api.notify_finished = true  // enables the second notification box
            h.api[data.key] = true
            const box = part(h, data.key)
            verify(box.checked)
            const w = watch(h, data.key)
            mouseClick(box, 8, 14)
            compare(w.seen, [false])
            mouseClick(box, 8, 14)
            compare(w.seen, [false, true])
            w.stop()
            h.api[data.key] = false
            verify(!box.checked, "the box follows the controller's writes again")
        }

        function test_notifications_box_enables_the_second() {
            const h = make()
            h.api.notify_finished = true
            h.api.notify_auto_hide = true
            const second = part(h, "notify_auto_hide")
            verify(second.enabled)
            mouseClick(part(h, "notify_finished"), 8, 14)
            verify(!h.api.notify_finished)
            verify(!second.enabled)
            verify(second.checked, "a disabled box keeps its value")
            const changes = spy(h.api, "changed")
            mouseClick(second, 8, 14)
            compare(changes.count, 0, "a disabled box takes no click")
            verify(h.api.notify_auto_hide)
        }

        function test_auto_source_enables_the_names() {
            const h = make()
            h.api.auto_source = true
            h.api.source_names = "EOS_DIGITAL"
            const field = part(h, "source_names")
            const hint = part(h, "source_names_hint")
            verify(field.enabled)
            compare(hint.color, Theme.text_secondary)

            const w = watch(h, "source_names")
            mouseClick(field)
            keyClick(Qt.Key_End)
            keyClick(Qt.Key_Semicolon)
            keyClick(Qt.Key_A)
            compare(w.seen, ["EOS_DIGITAL;", "EOS_DIGITAL;a"], "each keystroke, written first")
            w.stop()

            mouseClick(part(h, "auto_source"), 8, 14)
            verify(!field.enabled)
            compare(hint.color, Theme.text_disabled)
            compare(field.text, "EOS_DIGITAL;a", "the names stay")
            h.api.source_names = ""
            compare(field.text, "")
            compare(field.placeholder, "EOS_DIGITAL;UNTITLED")
        }

        function test_buttons_that_act_at_once() {
            const h = make()
            const changes = spy(h.api, "changed")
            const resets = spy(h.api, "reset_alerts")
            const exports = spy(h.api, "export_settings")
            const imports = spy(h.api, "import_settings")
            const reset = part(h, "reset_alerts")
            const hint = part(h, "alerts_hint")

            verify(!reset.enabled)
            compare(hint.text, "No alerts are turned off.")
            mouseClick(reset)
            compare(resets.count, 0)

            h.api.has_suppressed_alerts = true
            verify(reset.enabled)
            compare(hint.text, "Shows alerts turned off with \"Don't show again\".")
            mouseClick(reset)
            compare(resets.count, 1)

            mouseClick(part(h, "export"))
            mouseClick(part(h, "import"))
            compare([exports.count, imports.count], [1, 1])
            compare(changes.count, 0, "none of them is an edit")
        }

        function test_edits_survive_a_tab_switch() {
            const h = make()
            mouseClick(part(h, "startup_2"))
            h.api.current_tab = 2
            compare(h.page(0), null)
            h.api.current_tab = 0
            verify(part(h, "startup_2").checked)
            compare(h.api.startup, 2)
        }

        function test_geometry() {
            const h = make()
            const page = h.page(0)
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
            const left = part(h, "left_column")
            const right = part(h, "right_column")
            near(left, [32, 24, 472], "left column")
            near(right, [536, 24, 472], "right column")

            // Heights: the fixed parts plus the texts, whose heights are their rounded line heights.
            const title = Math.ceil(left.children[0].implicitHeight)
            compare(part(h, "alerts_row").height, 40)
            fuzzyCompare(left.height, 395 + 4 * title + 40, 0.5, "left column height")
            compare(part(h, "double_click_row").height, 44)
            const hints = ["source_names_hint", "eject_hint", "destinations_hint", "settings_file_hint"]
                .reduce((sum, n) => sum + part(h, n).height, 0)
            fuzzyCompare(right.height, 270 + 3 * title + 44 + hints, 0.5, "right column height")

            const reset = part(h, "reset_alerts")
            near(reset, [32, null, null, 32], "Reset suppressed alerts")
            compare(rect(reset)[1], rect(part(h, "alerts_row"))[1] + 8)
            near(part(h, "alerts_hint"), [32 + reset.width + 12, null, null, 32], "alerts hint")
            const dd = part(h, "volume_double_click")
            near(dd, [null, rect(part(h, "double_click_row"))[1] + 12, 200, 32], "double-click dropdown")
            const seg = part(h, "appearance")
            near(seg, [32, null, null, 32], "appearance control")
            verify(seg.width <= 472)
            verify(seg.width >= seg.Layout.minimumWidth)
            near(part(h, "source_names"), [536, null, 472, 32], "names field")
            near(part(h, "eject_hint").hint, [536 + 24, null, 448], "indented hint")
            verify(part(h, "export").width >= 110)
            near(part(h, "import"), [536 + part(h, "export").width + 12, null, null, 32], "Import…")

            // A disabled control changes no size.
            const before = [left.height, right.height]
            h.api.auto_source = false
            h.api.notify_finished = false
            compare([left.height, right.height], before)
        }

        function test_screenshots() {
            const h = make()
            h.api.startup = 2
            h.api.on_mount = 1
            h.api.notify_finished = true
            h.api.notify_auto_hide = true
            h.api.auto_source = true
            h.api.source_names = "EOS_DIGITAL;UNTITLED;A*_*;B*_*"
            h.api.unmount_after = true
            h.api.remember_dests = true
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(h.window.contentItem)
                Probe.shot(h.window.contentItem, "prefs_general_" + (dark ? "dark" : "light"))
            }
        }
    }
}
