import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Transfers page of the Preferences window: the locked or editable checksum box, the hints
// that follow the settings, the enabled states, the order of writes and `changed`, and the
// widths the texts are laid out at.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; PrefsHarness {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "PrefsTransfers"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function make() {
            const h = createTemporaryObject(harnessC, tc)
            h.api.current_tab = 2
            h.window.requestActivate()
            tryVerify(() => h.window.active, 5000, "the window becomes active")
            return h
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function part(h, name) { return h.named(h.page(2), name) }
        function watch(h, key) {
            const seen = []
            const f = () => seen.push(h.api[key])
            h.api.changed.connect(f)
            return { seen: seen, stop: () => h.api.changed.disconnect(f) }
        }
        function pick(dropdown, index) {
            mouseClick(dropdown)
            mouseClick(dropdown, 20, 34 + 4 + 28 * index + 14)
        }

        function test_checksum_box_data() {
            return [
                { tag: "transfer, mhl logs", verification: 0, logs: true, format: 0, locked: true },
                { tag: "transfer, csv logs", verification: 0, logs: true, format: 1, locked: false },
                { tag: "transfer, no logs", verification: 0, logs: false, format: 0, locked: false },
                { tag: "transfer, no csv logs", verification: 0, logs: false, format: 1, locked: false },
                { tag: "source, no logs", verification: 1, logs: false, format: 1, locked: true },
                { tag: "both, csv logs", verification: 2, logs: true, format: 1, locked: true },
                { tag: "both, no logs", verification: 2, logs: false, format: 0, locked: true },
            ]
        }
        function test_checksum_box(data) {
            const h = make()
            h.api.checksums = false
            h.api.verification = data.verification
            h.api.include_logs = data.logs
            h.api.log_format = data.format
            compare(h.api.checksums_required, data.locked)
            const box = part(h, "checksum_slot").item
            compare(box.objectName, data.locked ? "checksums_locked" : "checksums_editable")
            compare(box.checked, data.locked, "the locked box shows checked, the editable one the choice")
            compare(box.enabled, !data.locked)
            compare(part(h, "checksum_hint").text, data.locked
                    ? "Read from the source files; the verification or ASC MHL needs them."
                    : "Read from the source files; stored in transfer logs and MHLs.")
            compare(box.text, "Generate XXH64BE checksums")
            const changes = spy(h.api, "changed")
            mouseClick(box, 8, 14)
            compare(changes.count, data.locked ? 0 : 1)
            compare(h.api.checksums, !data.locked)
        }

        function test_the_swap_never_changes_checksums() {
            const h = make()
            h.api.verification = 0
            h.api.include_logs = false
            h.api.checksums = true
            mouseClick(part(h, "checksum_slot").item, 8, 14)
            verify(!h.api.checksums)
            mouseClick(part(h, "verification_1"))
            compare(part(h, "checksum_slot").item.objectName, "checksums_locked")
            verify(!h.api.checksums)
            mouseClick(part(h, "verification_0"))
            const box = part(h, "checksum_slot").item
            compare(box.objectName, "checksums_editable")
            verify(!box.checked, "the user's own choice comes back")
            verify(!h.api.checksums)
        }

        function test_writes_come_before_changed() {
            const h = make()
            h.api.verification = 2
            for (const [name, value] of [["verification_0", 0], ["verification_1", 1],
                                         ["verification_2", 2], ["verification_2", 2]]) {
                const w = watch(h, "verification")
                mouseClick(part(h, name))
                compare(w.seen, [value], name)
                w.stop()
            }
            h.api.include_logs = true
            const w1 = watch(h, "log_format")
            pick(part(h, "log_format"), 1)
            compare(w1.seen, [1])
            w1.stop()
            h.api.override_verification = true
            const w2 = watch(h, "override_mode")
            pick(part(h, "override_mode"), 0)
            compare(w2.seen, [0])
            w2.stop()
            const w3 = watch(h, "override_names")
            mouseClick(part(h, "override_names"))
            keyClick("a")
            compare(w3.seen, ["a"])
            w3.stop()
            for (const key of ["move_same_volume", "include_logs", "override_verification"]) {
                const w = watch(h, key)
                const was = h.api[key]
                mouseClick(part(h, key), 8, 14)
                compare(w.seen, [!was], key)
                w.stop()
                h.api[key] = was
                compare(part(h, key).checked, was, key + " follows the controller again")
            }
        }

        function test_logs_and_override_enable_their_rows() {
            const h = make()
            h.api.include_logs = true
            h.api.log_format = 0
            const hint = part(h, "log_hint")
            compare(hint.text, "In an ascmhl folder in the destination. Transfer logs are always saved on this computer as well.")
            verify(part(h, "log_format").enabled)
            verify(part(h, "log_label").enabled)
            h.api.include_logs = false
            verify(!part(h, "log_format").enabled)
            compare(part(h, "log_label").color, Theme.text_disabled)
            compare(part(h, "log_format").current_value, "ASC MHL")
            h.api.log_format = 1
            compare(hint.text, "In a Transfer logs folder in the destination. Transfer logs are always saved on this computer as well.")
            h.api.log_format = 5
            compare(hint.text.indexOf("In a Transfer logs folder"), 0)

            h.api.override_verification = false
            h.api.override_names = "CARD_*"
            for (const n of ["override_mode", "override_names"]) verify(!part(h, n).enabled, n)
            compare(part(h, "override_label").color, Theme.text_disabled)
            compare(part(h, "override_hint").color, Theme.text_disabled)
            compare(part(h, "override_names").text, "CARD_*")
            compare(part(h, "override_mode").current_value, "Source and destination")
            compare(part(h, "override_mode").options, ["Transfer", "Source", "Source and destination"])
            h.api.override_verification = true
            for (const n of ["override_mode", "override_names"]) verify(part(h, n).enabled, n)
            compare(part(h, "override_hint").color, Theme.text_secondary)
            compare(part(h, "override_names").placeholder, "EOS_DIGITAL;UNTITLED;A*_*")
            verify(part(h, "override_names").mono)
        }

        function test_geometry() {
            const h = make()
            const page = h.page(2)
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
            near(part(h, "left_column"), [32, 24, 472], "left column")
            near(part(h, "right_column"), [536, 24, 472], "right column")
            near(part(h, "verification_card"), [536, 24, 472], "card")
            // The widths the texts wrap at.
            for (const n of ["move_hint", "checksum_hint", "log_hint"]) near(part(h, n).hint, [56, null, 448], n)
            near(part(h, "verification_title"), [560, null, 424], "card title")
            for (let k = 0; k < 3; ++k) near(part(h, "verification_hint_" + k).hint, [584, null, 400], "card hint " + k)
            near(part(h, "eject_note"), [584, null, 400], "eject note")
            near(part(h, "eject_icon"), [560, rect(part(h, "eject_row"))[1], 16, 16], "eject icon")
            near(part(h, "override_hint"), [536, null, 472], "names hint")
            near(part(h, "override_names"), [536, null, 472, 32], "names field")

            // Rows: control rows 32 high with the box at their top; the card's rows stacked with 4.
            compare(part(h, "log_row").height, 32, "log_row")
            // The names label reads in full beside the mode: it wraps, and its row grows with it.
            const names_label = part(h, "override_label")
            verify(!names_label.truncated, "when source names match\u2026 in full")
            compare(part(h, "override_row").height, Math.max(32, Math.ceil(names_label.implicitHeight)))
            near(part(h, "log_format"), [null, rect(part(h, "log_row"))[1], 140, 32], "log format")
            near(part(h, "override_mode"), [null, rect(part(h, "override_row"))[1], 200, 32], "override mode")
            compare(rect(part(h, "include_logs"))[1], rect(part(h, "log_row"))[1])
            compare(part(h, "log_format").x, part(h, "include_logs").width + 12)
            const card = part(h, "verification_card")
            near(part(h, "override_row"), [536, 24 + card.height + 16], "override row")
            const badge = part(h, "default_badge")
            const row = part(h, "default_row")
            compare(row.height, Math.max(28, badge.height))
            fuzzyCompare(badge.y, (row.height - badge.height) / 2, 0.01)
            compare(badge.x, part(h, "verification_2").width + 12)
            compare(badge.radius, badge.height / 2)
            compare(badge.color, Theme.accent_soft)
            compare(badge.border.color, Theme.accent)

            // The move label wraps within its column instead of running under the card.
            const move = part(h, "move_same_volume")
            near(move, [32, null, 472], "move row")
            const label = move.children[0].children[1].item
            compare(label.text, "Move instead of copy when source and destination are on the same volume")
            verify(!label.truncated)
            verify(rect(label)[0] + label.width <= 504, "the label ends inside the left column")
            verify(rect(label)[0] + label.implicitWidth <= 504 || label.lineCount > 1,
                   "the label's whole text fits or wraps")
            compare(move.height, Math.max(28, Math.ceil(label.implicitHeight) + 12))
            near(part(h, "move_hint"), [32, rect(move)[1] + move.height + 4], "the hint under it")

            // Swapping the checksum box keeps the column's height.
            const before = part(h, "left_column").height
            h.api.verification = 0
            h.api.include_logs = false
            compare(part(h, "left_column").height, before)
        }

        function test_screenshots() {
            const h = make()
            h.api.checksums = true
            h.api.include_logs = true
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(h.window.contentItem)
                Probe.shot(h.window.contentItem, "prefs_transfers_" + (dark ? "dark" : "light"))
            }
        }
    }
}
