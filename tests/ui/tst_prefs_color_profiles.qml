import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Color Profiles page of the Preferences window against a scripted interface: "Other…"
// raises only `choose_profile` and a real entry only `changed`, the message line comes and goes
// and wraps, the check boxes write before `changed`, and the column's geometry.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; PrefsHarness {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "PrefsColorProfiles"
        when: windowShown

        readonly property var names: ["ProPhoto RGB", "Adobe RGB (1998)", "sRGB IEC61966-2.1",
                                      "Display P3", "Other\u2026"]

        function cleanup() { Theme.dark = false }

        function make() {
            const h = createTemporaryObject(harnessC, tc)
            h.api.profile_names = names
            h.api.default_profile = 2
            h.api.current_tab = 7
            h.window.requestActivate()
            tryVerify(() => h.window.active, 5000, "the window becomes active")
            return h
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function part(h, name) { return h.named(h.page(7), name) }
        function rect(h, item) {
            const p = item.mapToItem(h.page(7), 0, 0)
            return [p.x, p.y, item.width, item.height]
        }
        function pick(dropdown, index) {
            mouseClick(dropdown)
            mouseClick(dropdown, 20, 34 + 4 + 28 * index + 14)
        }

        function test_picks_data() {
            return [
                { tag: "first", count: 5, index: 0, other: false },
                { tag: "current", count: 5, index: 2, other: false },
                { tag: "last real", count: 5, index: 3, other: false },
                { tag: "other", count: 5, index: 4, other: true },
                { tag: "other of a longer list", count: 7, index: 6, other: true },
                { tag: "old other place in a longer list", count: 7, index: 4, other: false },
                { tag: "other of a shorter list", count: 2, index: 1, other: true },
            ]
        }
        function test_picks(data) {
            const h = make()
            const list = []
            for (let i = 0; i + 1 < data.count; ++i) list.push("Profile " + i)
            list.push("Other\u2026")
            h.api.profile_names = list
            const seen = []
            const on_changed = () => seen.push(["changed", h.api.default_profile])
            const on_choose = () => seen.push(["choose", h.api.default_profile])
            h.api.changed.connect(on_changed)
            h.api.choose_profile.connect(on_choose)
            pick(part(h, "default_profile"), data.index)
            h.api.changed.disconnect(on_changed)
            h.api.choose_profile.disconnect(on_choose)
            compare(seen, [[data.other ? "choose" : "changed", data.index]],
                    "one callback, with the index already written")
            compare(part(h, "default_profile").current_value, list[data.index])
        }

        function test_message_line_comes_and_goes() {
            const h = make()
            const dropdown = rect(h, part(h, "default_profile"))
            const hint = part(h, "profile_hint")
            compare(part(h, "message_slot").item, null)
            tryVerify(() => Math.abs(rect(h, hint)[1] - (dropdown[1] + 32 + 8)) < 0.01,
                      1000, "the hint follows the dropdown after 8")
            const text = "\u201cStudio.icc\u201d can't be used (the file is gone); ProPhoto RGB is used instead. ".repeat(3)
            h.api.profile_message = text
            const message = part(h, "profile_message")
            verify(message !== null)
            compare(message.text, text)
            compare(message.width, 580)
            verify(message.height > message.font.pixelSize * 2, "a long message wraps")
            compare(message.wrapMode, Text.WordWrap)
            tryVerify(() => Math.abs(rect(h, message)[1] - (dropdown[1] + 32 + 8)) < 0.01, 1000,
                      "the message follows the dropdown after 8")
            tryVerify(() => Math.abs(rect(h, hint)[1] - (rect(h, message)[1] + message.height + 8)) < 0.01,
                      1000, "the message pushes the hint down")
            for (const dark of [true, false]) {
                Theme.dark = dark
                compare(message.color, Theme.warning)
            }
            h.api.profile_message = ""
            compare(part(h, "message_slot").item, null)
            tryVerify(() => Math.abs(rect(h, hint)[1] - (dropdown[1] + 32 + 8)) < 0.01, 1000)
        }

        function test_check_boxes_write_before_changed_data() {
            return [
                { tag: "thumbnails", key: "manage_thumbnails" },
                { tag: "previews", key: "manage_previews" },
                { tag: "embed", key: "embed_in_jpegs" },
            ]
        }
        function test_check_boxes_write_before_changed(data) {
            const h = make()
            for (const from of [false, true]) {
                h.api[data.key] = from
                const seen = []
                const f = () => seen.push(h.api[data.key])
                h.api.changed.connect(f)
                const choose = spy(h.api, "choose_profile")
                mouseClick(part(h, data.key), 8, 14)
                h.api.changed.disconnect(f)
                compare(seen, [!from])
                compare(choose.count, 0)
            }
            h.api[data.key] = false
            compare(part(h, data.key).checked, false, "the box follows the controller again")
        }

        function test_geometry() {
            const h = make()
            const page = h.page(7)
            compare(page.implicitWidth, 644)
            const column = rect(h, part(h, "column"))
            compare([column[0], column[1], column[2]], [32, 24, 580])
            tryCompare(page, "implicitHeight", part(h, "column").height + 56)
            const dd = rect(h, part(h, "default_profile"))
            compare([dd[0], dd[2], dd[3]], [32, 420, 32])
            for (const n of ["manage_thumbnails", "manage_previews", "embed_in_jpegs"]) {
                compare(rect(h, part(h, n))[2], 580, n)
                compare(part(h, n).height, 28, n)
            }
            const hint = part(h, "embed_hint").hint
            compare(rect(h, hint)[0], 32 + 24)
            compare(hint.width, 556)
            compare(part(h, "profile_hint").width, 580)
            const texts = [part(h, "manage_thumbnails").text, part(h, "manage_previews").text,
                           part(h, "embed_in_jpegs").text]
            compare(texts, ["Color manage thumbnails for display", "Color manage previews for display",
                            "Embed ICC profile into camera JPEGs during copy"])
            // The divider blocks: 12, the line, 12, each 8 apart.
            const div = rect(h, part(h, "profile_divider"))
            const ph = rect(h, part(h, "profile_hint"))
            fuzzyCompare(div[1] - (ph[1] + ph[3]), 8 + 12 + 8, 0.01)
            compare(div[3], 1)
        }

        function test_screenshots() {
            const h = make()
            h.api.manage_thumbnails = true
            h.api.embed_in_jpegs = true
            h.api.profile_message = "\u201cStudio.icc\u201d can't be used (the file is gone); ProPhoto RGB is used instead."
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(h.window.contentItem)
                Probe.shot(h.window.contentItem, "prefs_color_profiles_" + (dark ? "dark" : "light"))
            }
        }
    }
}
