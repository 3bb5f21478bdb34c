import QtQuick
import QtTest
import KorvelTest
import Korvel

// FileItem: one upload row of the cloud-backup panel.
Item {
    id: tc
    width: 500
    height: 200

    Component { id: itemC; FileItem { width: 400 } }
    Component { id: spyC; SignalSpy { target: CloudState; signalName: "cancel" } }

    TestCase {
        name: "FileItem"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 490, 190) }

        function row(fields) { return Probe.record("korvel::bridge::UploadRow", fields) }
        function make(fields) { return createTemporaryObject(itemC, tc, { row: row(fields) }) }
        function find(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function tip_of(text) {
            for (let i = 0; i < text.data.length; ++i)
                if (text.data[i].objectName === "detail_tip") return text.data[i]
            return null
        }
        function at(item, f, name) { return find(f, name).mapToItem(f, 0, 0) }

        // The state table, colours of every state in both appearances.
        function test_states_data() {
            return [
                { tag: "waiting", state: 0, status: "Waiting", card: "transparent", icon: "clock", tint: "text_secondary", bar: false, divider: true },
                { tag: "uploading", state: 1, status: "Uploading 40%", card: "accent_soft", icon: "", tint: "accent", bar: true, barFill: "accent", divider: false },
                { tag: "paused", state: 2, status: "Paused at 40%", card: "control_hover", icon: "pause", tint: "warning", bar: true, barFill: "warning", divider: false },
                { tag: "failed", state: 3, status: "Failed", card: "transparent", icon: "cross_circle", tint: "danger", bar: false, divider: true },
                { tag: "uploaded", state: 4, status: "Uploaded", card: "transparent", icon: "check_circle", tint: "success", bar: false, divider: true },
                { tag: "unknown state", state: 7, status: "Waiting", card: "transparent", icon: "clock", tint: "text_secondary", bar: false, divider: true },
            ]
        }
        function test_states(data) {
            const f = make({ name: "A001C003.MP4", size: "1.2 GB", status: data.status, state: data.state, progress: 0.4, id: 9 })
            const card = find(f, "card"), status = find(f, "status"), bar = find(f, "progress")
            const glyph = find(f, "state_icon").children[0].item
            compare(bar.visible, data.bar)
            compare(find(f, "divider").visible, data.divider)
            compare(find(f, "spacer").visible, !data.bar, "the spacer takes the rest of a still row")
            compare(find(f, "detail").visible, false)
            compare(glyph.source === undefined, data.icon === "", "the spinner while uploading")
            if (data.icon !== "") compare(glyph.source, data.icon)
            for (const dark of [false, true]) {
                Theme.dark = dark
                const card_colour = data.card === "transparent" ? "transparent" : Theme[data.card]
                verify(Qt.colorEqual(card.color, card_colour), "card " + (dark ? "dark" : "light"))
                verify(Qt.colorEqual(status.color, Theme[data.tint]), "status")
                if (data.icon !== "") verify(Qt.colorEqual(glyph.color, Theme[data.tint]), "icon")
                if (data.bar) verify(Qt.colorEqual(bar.children[0].color, Theme[data.barFill]), "bar")
                verify(Qt.colorEqual(find(f, "divider").color, Theme.border))
                verify(Qt.colorEqual(find(f, "size").color, Theme.text_secondary))
                verify(Qt.colorEqual(find(f, "kind").color, Theme.text_secondary))
                verify(Qt.colorEqual(find(f, "name").color, Theme.text))
            }
        }

        function test_geometry() {
            const f = make({ name: "A.ARW", size: "24 MB", status: "Uploading 10%", state: 1, progress: 0.1, active: true })
            compare(f.height, 60)
            const card = find(f, "card")
            compare([card.x, card.y, card.width, card.height, card.radius], [0, 0, 388, 60, 6])
            compare(at(null, f, "kind").x, 8)
            verify(at(null, f, "kind").y >= 8)
            const second = find(f, "second_line")
            compare(second.mapToItem(f, 0, 0).x, 8)
            compare(second.width, 372)
            verify(second.height >= 16)
            verify(find(f, "first_line").height >= 16)
            fuzzyCompare(find(f, "size").mapToItem(f, 0, 0).x + find(f, "size").width, 380, 1)
            compare(at(null, f, "state_icon").x, 8 + 24, "the state mark sits 24 px into the line")
            const bar = find(f, "progress")
            compare(bar.height, 6)
            fuzzyCompare(bar.mapToItem(f, 0, 0).x + bar.width, 380, 1, "the bar fills the rest of the line")
            const mid = second.mapToItem(f, 0, 0).y + second.height / 2
            fuzzyCompare(bar.mapToItem(f, 0, 0).y + 3, mid, 1)
            fuzzyCompare(at(null, f, "state_icon").y + 8, mid, 1)
            const d = find(f, "divider")
            compare([d.x, d.y, d.width, d.height], [8, 59, 372, 1])
        }

        function test_cancel_slot() {
            const current = make({ state: 1, active: true, status: "Uploading 1%" })
            const other = make({ state: 1, active: false, status: "Uploading 1%" })
            verify(find(current, "cancel").item !== null)
            compare(find(other, "cancel").item, null, "no button on a row that is not being sent")
            compare(at(null, current, "state_icon").x, at(null, other, "state_icon").x,
                    "the empty slot keeps the state mark in place")
            const waiting = make({ state: 0, active: false, status: "Waiting" })
            compare(at(null, waiting, "state_icon").x, 32)
            current.row = row({ state: 4, active: false, status: "Uploaded" })
            compare(find(current, "cancel").item, null, "gone as soon as the row stops being current")
        }

        function test_cancel_calls_the_global() {
            const f = make({ state: 1, active: true, id: 4711, status: "Uploading 5%" })
            const spy = createTemporaryObject(spyC, tc)
            const button = find(f, "cancel").item
            mouseClick(button, 8, 8)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 4711)
            f.row = row({ state: 1, active: true, id: 12, status: "Uploading 6%" })
            verify(Probe.press(find(f, "cancel").item))
            compare(spy.count, 2)
            compare(spy.signalArguments[1][0], 12, "the id shown at the moment of the click")
            compare(Probe.role(find(f, "cancel").item), 0x2B)
            compare(Probe.name(find(f, "cancel").item), "Cancel upload")
        }

        function test_detail_and_progress() {
            const waiting = make({ state: 0, status: "Waiting", detail: "account disconnected because the account was removed from this computer" })
            const d = find(waiting, "detail")
            verify(d.visible)
            compare(find(waiting, "spacer").visible, false)
            verify(d.truncated, "a long detail elides")
            verify(Qt.colorEqual(d.color, Theme.text_secondary))
            const failed = make({ state: 3, status: "Failed", detail: "" })
            compare(find(failed, "detail").visible, false)
            verify(find(failed, "spacer").visible)
            const both = make({ state: 2, status: "Paused at 3%", detail: "account disconnected", progress: 0.03 })
            fuzzyCompare(find(both, "progress").width, find(both, "detail").width, 1, "bar and detail share the rest")
            const over = make({ state: 1, status: "Uploading", progress: 1.7 })
            const fill = find(over, "progress").children[0]
            compare(fill.width, find(over, "progress").width)
            over.row = row({ state: 1, status: "Uploading", progress: -0.5 })
            compare(find(over, "progress").children[0].width, 0)
        }

        // A failed upload's reason cut short: the pointer over it shows the whole text, which
        // is also the accessible description.
        function test_a_cut_reason_reads_in_full() {
            const reason = "The file can't be read (No such file or directory): /Volumes/A7S_CARD_A/PRIVATE/M4ROOT/CLIP/C0042.MP4"
            const f = make({ state: 3, status: "Failed", detail: reason })
            const d = find(f, "detail")
            verify(d.truncated)
            compare(Probe.description(d), reason)
            const tip = tip_of(d)
            verify(!tip.visible)
            mouseMove(d, d.width / 2, d.height / 2)
            tryVerify(() => tip.visible)
            compare(tip.text, reason)
            verify(!tip.contentItem.truncated)
            mouseMove(tc, 490, 190)
            tryVerify(() => !tip.visible)
            // A reason that fits shows no tooltip.
            const short_one = make({ state: 3, status: "Failed", detail: "Offline" })
            const sd = find(short_one, "detail")
            verify(!sd.truncated)
            mouseMove(sd, 4, sd.height / 2)
            wait(700)
            verify(!tip_of(sd).visible)
        }

        function test_kinds_and_long_names_data() {
            return [
                { tag: "photo", kind: 0, icon: "photo" },
                { tag: "video", kind: 1, icon: "video" },
                { tag: "audio", kind: 2, icon: "audio" },
                { tag: "other", kind: 3, icon: "photo" },
            ]
        }
        function test_kinds_and_long_names(data) {
            const f = make({ kind: data.kind, name: "A_VERY_LONG_FILE_NAME_FROM_A_CAMERA_CARD_0001_THAT_GOES_ON.MOV", size: "12.3 GB", status: "Waiting" })
            compare(find(f, "kind").source, data.icon)
            verify(find(f, "name").truncated)
            verify(!find(f, "size").truncated)
            verify(find(f, "size").width >= find(f, "size").implicitWidth, "the size stays whole")
            compare(Probe.role(find(f, "kind")), 0x28)
            compare(Probe.name(find(f, "status")), "Waiting")
            compare(Probe.name(find(f, "size")), "12.3 GB")
            compare(Probe.role(f), -1, "the row itself has no role")
        }
    }
}
