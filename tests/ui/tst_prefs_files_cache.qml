import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Files and cache page of the Preferences window against a scripted interface: what each
// control writes and which callback it raises, the memory text, the day fields that keep their
// text while disabled, the two independent "Empty now" buttons, and the geometry of the groups
// and rows.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; PrefsHarness {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "PrefsFilesCache"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function make() {
            const h = createTemporaryObject(harnessC, tc)
            h.api.current_tab = 6
            h.api.cache_size_mb = "2048"
            h.api.cache_reserve_mb = "1024"
            h.api.cache_expire_days = "30"
            h.api.sort_expire_days = "90"
            h.api.memory_percent = 25
            h.api.memory_total_mb = 16384
            h.window.requestActivate()
            tryVerify(() => h.window.active, 5000, "the window becomes active")
            tryVerify(() => h.window.activeFocusItem !== null, 5000, "the window takes the keys")
            return h
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function part(h, name) { return h.named(h.page(6), name) }
        function inner(h, row, name) { return h.named(part(h, row), name) }
        function rect(h, item) {
            const p = item.mapToItem(h.page(6), 0, 0)
            return [p.x, p.y, item.width, item.height]
        }
        function near(h, item, want, what) {
            const got = rect(h, item)
            for (let i = 0; i < want.length; ++i) {
                if (want[i] !== null) fuzzyCompare(got[i], want[i], 0.5, what + " [" + i + "]")
            }
        }
        function pick(dropdown, index) {
            mouseClick(dropdown)
            mouseClick(dropdown, 20, 34 + 4 + 28 * index + 14)
        }
        // Counts every callback of the page, and the value of `key` at each `changed`.
        function record(h, key) {
            const out = { changed: [], browse: 0, empty: 0, empty_sort: 0 }
            const fns = [
                [h.api.changed, () => out.changed.push(key ? h.api[key] : true)],
                [h.api.browse_cache, () => out.browse++],
                [h.api.empty_cache, () => out.empty++],
                [h.api.empty_sort_cache, () => out.empty_sort++]]
            for (const [sig, f] of fns) sig.connect(f)
            out.stop = () => { for (const [sig, f] of fns) sig.disconnect(f) }
            return out
        }
        function type_into(h, field, text) {
            mouseClick(field)
            for (const c of text) keyClick(c)
        }

        function test_each_control_writes_and_raises_data() {
            return [
                { tag: "delete to bin", key: "delete_to_bin", act: "check", name: "delete_to_bin", want: [true] },
                { tag: "empty on exit", key: "cache_empty_on_exit", act: "check", name: "cache_empty_on_exit", want: [true] },
                { tag: "cache expiry", key: "cache_expire", act: "check", row: "cache_expiry_row", name: "check", want: [true] },
                { tag: "sort expiry", key: "sort_expire", act: "check", row: "sort_expiry_row", name: "check", want: [true] },
                { tag: "extension lower", key: "extension_case", act: "pick", name: "extension_case", index: 1, want: [1] },
                { tag: "extension again", key: "extension_case", act: "pick", name: "extension_case", index: 0, want: [0] },
                { tag: "location", key: "cache_location", act: "type", name: "cache_location", text: "/c", want: ["/", "/c"] },
                { tag: "size letters", key: "cache_size_mb", act: "type", row: "size_row", name: "number", text: "x", want: ["2048x"] },
                { tag: "reserve", key: "cache_reserve_mb", act: "type", row: "reserve_row", name: "number", text: "5", want: ["10245"] },
                { tag: "cache days", key: "cache_expire_days", act: "type", row: "cache_expiry_row", name: "days", text: "1", want: ["301"], enable: "cache_expire" },
                { tag: "sort days", key: "sort_expire_days", act: "type", row: "sort_expiry_row", name: "days", text: "9", want: ["909"], enable: "sort_expire" },
            ]
        }
        function test_each_control_writes_and_raises(data) {
            const h = make()
            if (data.enable) h.api[data.enable] = true
            const item = data.row ? inner(h, data.row, data.name) : part(h, data.name)
            const r = record(h, data.key)
            if (data.act === "check") mouseClick(item, 8, 14)
            else if (data.act === "pick") pick(item, data.index)
            else {
                const field = item.objectName === "cache_location" ? item : item.children[0]
                mouseClick(field)
                keyClick(Qt.Key_End)
                for (const c of data.text) keyClick(c)
            }
            r.stop()
            compare(r.changed, data.want, "one changed per edit, the property already written")
            compare([r.browse, r.empty, r.empty_sort], [0, 0, 0])
        }

        function test_buttons_raise_only_their_own_callbacks() {
            const h = make()
            const r = record(h, "")
            mouseClick(part(h, "browse"))
            mouseClick(inner(h, "cache_status_row", "empty_now"))
            mouseClick(inner(h, "sort_status_row", "empty_now"))
            mouseClick(inner(h, "sort_status_row", "empty_now"))
            r.stop()
            compare([r.changed.length, r.browse, r.empty, r.empty_sort], [0, 1, 1, 2])
        }

        function test_slider_raises_changed_on_every_move() {
            const h = make()
            const slider = part(h, "memory_slider")
            const r = record(h, "memory_percent")
            const y = slider.height / 2
            const at = (p) => 7 + (slider.width - 14) * p / 100
            mousePress(slider, at(25), y)
            mouseMove(slider, at(50), y)
            mouseMove(slider, at(50), y)
            mouseMove(slider, at(100) + 40, y)
            mouseRelease(slider, at(100) + 40, y)
            r.stop()
            compare(r.changed, [50, 50, 100], "every move, also when the value stays")
            compare(part(h, "memory_text").text, "100%, 16384 MB")
            h.api.memory_percent = 10
            compare(slider.value, 10, "the slider follows the property after a drag")
        }

        function test_memory_text_data() {
            return [
                { tag: "quarter", percent: 25, total: 16384, text: "25%, 4096 MB" },
                { tag: "half rounds up", percent: 50, total: 8191, text: "50%, 4096 MB" },
                { tag: "none", percent: 0, total: 8192, text: "0%, 0 MB" },
                { tag: "all", percent: 100, total: 8192, text: "100%, 8192 MB" },
                { tag: "third", percent: 33, total: 16384, text: "33%, 5407 MB" },
                { tag: "single precision", percent: 1, total: 2147483647, text: "1%, 21474836 MB" },
            ]
        }
        function test_memory_text(data) {
            const h = make()
            h.api.memory_total_mb = data.total
            h.api.memory_percent = data.percent
            compare(part(h, "memory_text").text, data.text)
            compare(part(h, "memory_slider").value, data.percent)
        }

        function test_day_fields_keep_their_text_while_disabled_data() {
            return [
                { tag: "disk cache", row: "cache_expiry_row", key: "cache_expire", days: "cache_expire_days", other: "sort_expiry_row" },
                { tag: "sort cache", row: "sort_expiry_row", key: "sort_expire", days: "sort_expire_days", other: "cache_expiry_row" },
            ]
        }
        function test_day_fields_keep_their_text_while_disabled(data) {
            const h = make()
            h.api.cache_expire = true
            h.api.sort_expire = true
            h.api[data.days] = "45"
            const box = inner(h, data.row, "check")
            const days = inner(h, data.row, "days")
            verify(days.enabled)
            const r = record(h, data.key)
            mouseClick(box, 8, 14)
            compare(r.changed, [false])
            verify(!days.enabled)
            compare(days.text, "45", "the disabled field keeps its text")
            verify(inner(h, data.other, "days").enabled, "the other cache's field is independent")
            mouseClick(days.children[0])
            keyClick("7")
            compare(h.api[data.days], "45", "a disabled field cannot be edited")
            const before = rect(h, days)
            mouseClick(box, 8, 14)
            r.stop()
            compare(r.changed, [false, true])
            verify(days.enabled)
            compare(days.text, "45")
            compare(rect(h, days), before, "enabling moves nothing")
        }

        function test_empty_buttons_follow_their_own_busy_flag_data() {
            return [
                { tag: "idle", cache: false, sort: false },
                { tag: "disk busy", cache: true, sort: false },
                { tag: "sort busy", cache: false, sort: true },
                { tag: "both busy", cache: true, sort: true },
            ]
        }
        function test_empty_buttons_follow_their_own_busy_flag(data) {
            const h = make()
            h.api.cache_busy = data.cache
            h.api.sort_cache_busy = data.sort
            const disk = inner(h, "cache_status_row", "empty_now")
            const sort = inner(h, "sort_status_row", "empty_now")
            compare(disk.enabled, !data.cache)
            compare(sort.enabled, !data.sort)
            const r = record(h, "")
            mouseClick(disk)
            mouseClick(sort)
            r.stop()
            compare([r.empty, r.empty_sort], [data.cache ? 0 : 1, data.sort ? 0 : 1])
        }

        function test_texts() {
            const h = make()
            compare(part(h, "delete_to_bin").text, "Move photos to the Trash when deleting")
            compare(part(h, "extension_case").options, ["Keep the camera's extensions",
                    "Lowercase (.jpg, .arw)", "Uppercase (.JPG, .ARW)"])
            const location = part(h, "cache_location")
            verify(location.mono)
            h.api.cache_default_location = "/home/me/.cache/Korvel"
            compare(location.placeholder, "/home/me/.cache/Korvel")
            h.api.cache_default_location = ""
            compare(location.placeholder, "")
            // Said only while the chosen location is not in use.
            const note = part(h, "location_note")
            verify(!note.visible)
            h.api.cache_location_note = "The cache folder's drive is not there: thumbnails are kept in /home/me/.cache/Korvel/thumbs until it is back."
            verify(note.visible)
            compare(note.text, h.api.cache_location_note)
            h.api.cache_location_note = ""
            verify(!note.visible)
            compare(inner(h, "size_row", "number").unit, "MB (100 to 4194303)")
            compare(inner(h, "reserve_row", "number").unit, "MB free on the cache volume")
            compare(inner(h, "cache_expiry_row", "days").unit, "days")
            h.api.cache_status = "In use: 12 MB for 3 thumbnails."
            compare(inner(h, "cache_status_row", "status").text, "In use: 12 MB for 3 thumbnails.")
            h.api.sort_cache_status = "Holds 2 folders."
            compare(inner(h, "sort_status_row", "status").text, "Holds 2 folders.")
        }

        function test_geometry() {
            const h = make()
            near(h, part(h, "first_group"), [32, 24, 472], "first group")
            near(h, part(h, "second_group"), [536, 24, 472], "second group")
            for (const row of ["size_row", "reserve_row"]) {
                near(h, inner(h, row, "label"), [32, null, 70], row + " label")
                near(h, inner(h, row, "number"), [32 + 82, null, 390], row + " field")
            }
            near(h, part(h, "location_label"), [32, null, 70], "location label")
            const browse = part(h, "browse")
            near(h, part(h, "cache_location"), [32 + 82, null, 378 - browse.width, 32], "location")
            fuzzyCompare(rect(h, browse)[0] + browse.width, 504, 0.01)
            near(h, part(h, "memory_text"), [536 + 342, null, 130], "memory text")
            const slider = rect(h, part(h, "memory_slider"))
            fuzzyCompare(slider[0] + slider[2], 536 + 330, 0.01, "the slider ends 12 before the text")
            fuzzyCompare(slider[0], 536 + Math.ceil(part(h, "memory_label").implicitWidth) + 12, 0.01)
            const mem = rect(h, part(h, "memory_row"))
            fuzzyCompare(slider[1], mem[1] + (mem[3] - 20) / 2, 0.01, "slider centred in its row")
            const ext = part(h, "extension_label")
            near(h, part(h, "extension_case"), [32 + Math.ceil(ext.implicitWidth) + 12, null,
                 472 - Math.ceil(ext.implicitWidth) - 12, 32], "extension dropdown")
            const expiry = part(h, "cache_expiry_row")
            const box = inner(h, "cache_expiry_row", "check")
            const days = inner(h, "cache_expiry_row", "days")
            compare(expiry.height, 32)
            fuzzyCompare(days.x, box.width + 12, 0.01)
            compare(days.children[0].width, 90)
            // A divider 28 below the extension row and 28 above the next title.
            const div = rect(h, part(h, "files_divider"))
            const ext_row = rect(h, part(h, "extension_row"))
            fuzzyCompare(div[1] - (ext_row[1] + ext_row[3]), 28, 0.01)

            // A long status wraps, grows its row, keeps the button at the top and pushes only
            // its own group down.
            const status_row = part(h, "cache_status_row")
            compare(status_row.height, 32)
            const first_height = part(h, "first_group").height
            const second_height = part(h, "second_group").height
            const status = inner(h, "cache_status_row", "status")
            const empty = inner(h, "cache_status_row", "empty_now")
            fuzzyCompare(status.width, 472 - 12 - empty.width, 0.01)
            h.api.cache_status = "Emptied: removed 12345 thumbnails (1.2 GB). " .repeat(4)
            verify(status_row.height > 32)
            compare(empty.y, 0)
            compare(status.verticalAlignment, Text.AlignVCenter)
            tryCompare(part(h, "first_group"), "height", first_height + status_row.height - 32)
            compare(part(h, "second_group").height, second_height)
        }

        function test_screenshots() {
            const h = make()
            h.api.cache_default_location = "/home/me/.cache/Korvel"
            h.api.cache_expire = true
            h.api.cache_status = "In use: 48.2 MB for 1,204 thumbnails."
            h.api.sort_cache_status = "Holds 12 folders."
            h.api.sort_cache_busy = true
            h.api.delete_to_bin = true
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(h.window.contentItem)
                Probe.shot(h.window.contentItem, "prefs_files_cache_" + (dark ? "dark" : "light"))
            }
        }
    }
}
