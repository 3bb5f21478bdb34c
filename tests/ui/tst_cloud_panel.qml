import QtQuick
import QtTest
import KorvelTest
import Korvel

// CloudBackupPanel on a scripted CloudState, placed as the main window places it over a main
// column of 1000 × 700, with a pointer area beneath it standing in for the contact sheet.
Item {
    id: tc
    width: 1000
    height: 700

    MouseArea {
        id: beneath
        property int presses: 0
        property int wheels: 0
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: presses += 1
        onWheel: (wheel) => { wheels += 1 }
    }

    Component {
        id: panelC
        CloudBackupPanel { x: 620; y: 48; width: 380; height: 652 }
    }
    Component { id: spyC; SignalSpy { target: CloudState } }

    TestCase {
        name: "CloudBackupPanel"
        when: windowShown

        function init() {
            CloudState.status = "Uploading"
            CloudState.status_detail = "12 MB/s"
            CloudState.explanation = "Each file is checked against its checksum before it is marked as uploaded."
            CloudState.status_tone = Tone.Accent
            CloudState.progress_text = "3 of 10 files · 1.2 GB of 4.0 GB"
            CloudState.time_left = "about 4 min left"
            CloudState.progress = 0.3
            CloudState.has_jobs = true
            CloudState.accounts_text = "Amazon S3 · footage / day 2"
            CloudState.counters = ["Remaining 7", "Failed 0", "Uploaded 3"]
            CloudState.shown_list = 0
            CloudState.empty_text = "Every file is uploaded."
            CloudState.can_cancel = true
            CloudState.can_retry = false
            CloudState.can_pause = true
            CloudState.paused = false
            CloudRows.set(CloudState, [])
            beneath.presses = 0
            beneath.wheels = 0
        }
        function cleanup() {
            Theme.dark = false
            CloudRows.set(CloudState, [])
            mouseMove(tc, 10, 690)
        }

        function make() {
            const p = createTemporaryObject(panelC, tc)
            settle(p)
            return p
        }
        // Lets the card's and the column's layouts take a change in.
        function settle(p) {
            waitForItemPolished(find(p, "card"))
            waitForItemPolished(find(p, "content_column"))
        }
        function spy(signal) { return createTemporaryObject(spyC, tc, { signalName: signal }) }
        function row(fields) { return Probe.record("korvel::bridge::UploadRow", fields) }
        function rows(n) {
            const out = []
            for (let i = 0; i < n; ++i)
                out.push(row({ name: "A001C00" + i + ".MOV", size: "1.2 GB", status: "Waiting", id: i + 1, kind: 1 }))
            return out
        }
        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function rect(p, name) {
            const i = find(p, name)
            verify(i !== null, name)
            const at = i.mapToItem(p, 0, 0)
            return [at.x, at.y, i.width, i.height]
        }

        function test_frame() {
            const p = make()
            compare(rect(tc, "panel"), [620, 48, 380, 652])
            compare(rect(p, "edge"), [0, 0, 1, 652])
            const col = rect(p, "content_column")
            compare([col[0], col[1], col[2]], [16, 16, 348])
            const header = rect(p, "header"), card = rect(p, "summary")
            const lists = rect(p, "lists"), area = rect(p, "list_area"), footer = rect(p, "footer")
            for (const r of [header, card, lists, area, footer]) {
                compare(r[0], 16)
                compare(r[2], 348)
            }
            compare(header[1], 16)
            compare(card[1], header[1] + header[3] + 12)
            compare(lists[1], card[1] + card[3] + 12)
            compare(lists[3], 32)
            compare(area[1], lists[1] + 32 + 12)
            compare(footer[1] + footer[3], 652 - 12, "12 below the footer")
            compare(area[3], 652 - 16 - 12 - 4 * 12 - (header[3] + card[3] + 32 + footer[3]))
            compare(rect(p, "close"), [16 + 348 - 24, 16, 24, 24])
            compare(rect(p, "close_icon").slice(0, 2), [16 + 348 - 20, 20])
            compare(find(p, "accounts").text, "Amazon S3 · footage / day 2")
            compare(find(p, "lists").segment_min_width, 60)
            compare(find(p, "lists").options, ["Remaining 7", "Failed 0", "Uploaded 3"])
        }

        function test_progress_data() {
            return [
                { tag: "half", value: 0.5, fill: 158 },
                { tag: "over", value: 1.3, fill: 316 },
                { tag: "under", value: -0.2, fill: 0 },
            ]
        }
        function test_progress(data) {
            CloudState.progress = data.value
            const p = make()
            const bar = find(p, "progress_bar")
            const strip = rect(p, "progress_strip")
            const card = rect(p, "summary")
            compare([strip[0] - card[0], strip[2], strip[3]], [16, 316, 14])
            compare(bar.y, 4)
            compare([bar.width, bar.height], [316, 6])
            compare(bar.children[0].width, data.fill)
        }

        function test_card_without_progress() {
            const p = make()
            const with_bar = find(p, "summary").height
            CloudState.has_jobs = false
            settle(p)
            compare(find(p, "progress_strip"), null)
            compare(find(p, "summary").height, with_bar - 22)
            CloudState.has_jobs = true
            settle(p)
            compare(find(p, "summary").height, with_bar)
        }

        function test_tones_data() {
            return [
                { tag: "busy", tone: 0, outline: "border", headline: "accent" },
                { tag: "success", tone: 1, outline: "border", headline: "success" },
                { tag: "warning", tone: 2, outline: "warning", headline: "warning" },
                { tag: "danger", tone: 3, outline: "danger", headline: "danger" },
                { tag: "muted", tone: 4, outline: "border", headline: "text" },
            ]
        }
        function test_tones(data) {
            CloudState.status_tone = data.tone
            const p = make()
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(find(p, "summary").border.color, Theme[data.outline]), "outline")
                verify(Qt.colorEqual(find(p, "status").color, Theme[data.headline]), "headline")
                verify(Qt.colorEqual(find(p, "panel").color, Theme.sidebar))
                verify(Qt.colorEqual(find(p, "summary").color, Theme.surface))
                verify(Qt.colorEqual(find(p, "edge").color, Theme.border))
                verify(Qt.colorEqual(find(p, "explanation").color, Theme.text_secondary))
            }
            compare(find(p, "state_icon").tone, data.tone)
        }

        function test_resume_and_pause_swap() {
            const p = make()
            const resumes = spy("resume"), pauses = spy("pause")
            verify(find(p, "pause") !== null)
            compare(find(p, "resume"), null)
            mouseClick(find(p, "pause"))
            compare(pauses.count, 1)
            CloudState.can_pause = false
            mouseClick(find(p, "pause"))
            compare(pauses.count, 1, "a disabled Pause raises nothing")
            compare(beneath.presses, 0)
            CloudState.paused = true
            settle(p)
            compare(find(p, "pause"), null)
            const resume = find(p, "resume")
            verify(resume !== null)
            compare(resume.kind, "primary")
            mouseClick(resume)
            compare(resumes.count, 1)
        }

        function test_buttons_and_link() {
            const p = make()
            const cancels = spy("cancel_all"), retries = spy("retry_failed")
            const settings = spy("open_settings"), toggles = spy("toggle_panel")
            mouseClick(find(p, "retry"))
            compare(retries.count, 0, "Retry is disabled without failures")
            mouseClick(find(p, "cancel_all"))
            compare(cancels.count, 1)
            CloudState.can_retry = true
            CloudState.can_cancel = false
            mouseClick(find(p, "retry"))
            mouseClick(find(p, "cancel_all"))
            compare([retries.count, cancels.count], [1, 1])
            const link = find(p, "settings_link")
            mouseMove(link, 5, link.height / 2)
            verify(Qt.colorEqual(link.children[0].color, Theme.accent_hover))
            mouseClick(link, 5, link.height / 2)
            compare(settings.count, 1)
            const close = find(p, "close")
            mouseMove(close, 12, 12)
            verify(Qt.colorEqual(close.color, Theme.control_hover))
            mouseClick(close, 12, 12)
            compare(toggles.count, 1)
            compare(Probe.name(close), "Close")
            verify(Probe.press(close))
            compare(toggles.count, 2)
            compare(beneath.presses, 0)
        }

        // The link's whole text shows at the panel's width: beside the buttons where it fits,
        // else on a line of its own above them; the buttons end at the right edge either way.
        function test_footer_shows_the_whole_link_data() {
            return [
                { tag: "Cancel all, Retry, Pause", paused: false },
                { tag: "Cancel all, Retry, Resume", paused: true },
            ]
        }
        function test_footer_shows_the_whole_link(data) {
            CloudState.paused = data.paused
            const p = make()
            const link = find(p, "settings_link"), label = link.children[0]
            verify(!label.truncated, "the link reads in full")
            compare(link.width, Math.ceil(link.implicitWidth))
            const footer = rect(p, "footer"), l = rect(p, "settings_link")
            const buttons = ["cancel_all", "retry", data.paused ? "resume" : "pause"].map(n => rect(p, n))
            compare(buttons[2][0] + buttons[2][2], 16 + 348, "the last button ends at the right edge")
            for (const b of buttons) {
                compare([b[1], b[3]], [footer[1] + footer[3] - 32, 32])
                const same_line = l[1] + l[3] > b[1]
                if (same_line) verify(l[0] + l[2] <= b[0] - 8, "the link ends before the buttons")
            }
            verify(l[0] >= 16 && l[0] + l[2] <= 16 + 348)
            compare(footer[1] + footer[3], 652 - 12)
        }

        // The progress line wraps once the time left shows beside it.
        function test_progress_line_wraps() {
            CloudState.progress_text = "1,204 of 2,318 files · 184.3 GB of 412.9 GB · 6 failed"
            CloudState.time_left = "about 2 h 40 min left"
            const p = make()
            const t = find(p, "progress_text")
            verify(!t.truncated)
            verify(t.lineCount > 1, "wrapped at " + t.width)
            compare(t.height, t.implicitHeight)
            const left = rect(p, "time_left")
            verify(rect(p, "progress_text")[0] + t.width <= left[0])
        }

        function test_chosen_segment_again() {
            const p = make()
            const changes = spy("filter_changed")
            const lists = find(p, "lists")
            const third = lists.width / 3
            mouseClick(lists, third * 1.5, 16)
            compare(CloudState.shown_list, 1)
            compare(changes.count, 1)
            mouseClick(lists, third * 1.5, 16)
            compare(CloudState.shown_list, 1)
            compare(changes.count, 2, "raised again for the same list")
            CloudState.shown_list = 2
            compare(lists.current_index, 2, "the control follows CloudState again")
        }

        function test_presses_and_wheels_stop_at_the_panel() {
            const p = make()
            const header = find(p, "header")
            mouseWheel(header, 40, 10, 0, -120)
            mouseWheel(find(p, "summary"), 40, 10, 0, 120)
            mousePress(find(p, "list_area"), 40, 10)
            mouseRelease(find(p, "list_area"), 40, 10)
            compare([beneath.presses, beneath.wheels], [0, 0])
            mouseWheel(tc, 300, 300, 0, -120)
            mouseClick(tc, 300, 300)
            compare([beneath.presses, beneath.wheels], [1, 1], "beside the panel they arrive")
        }

        function test_list_or_empty_text() {
            const p = make()
            const text = find(p, "empty_text")
            verify(text !== null)
            compare(find(p, "upload_list"), null)
            compare(text.text, "Every file is uploaded.")
            const area = rect(p, "list_area"), t = rect(p, "empty_text")
            fuzzyCompare(t[0] - area[0], (348 - t[2]) / 2, 0.01)
            fuzzyCompare(t[1] - area[1], (area[3] - t[3]) / 2, 0.01)
            verify(Qt.colorEqual(text.color, Theme.text_secondary))

            CloudRows.set(CloudState, rows(3))
            settle(p)
            compare(find(p, "empty_text"), null)
            const list = find(p, "upload_list")
            verify(list !== null)
            compare(rect(p, "upload_list"), [area[0] + 2, area[1] + 2, 344, area[3] - 4])
            compare(list.count, 3)
            for (let i = 0; i < 3; ++i) {
                const item = list.itemAtIndex(i)
                compare([item.x, item.y, item.width, item.height], [0, i * 60, 344, 60])
                compare(item.row.name, "A001C00" + i + ".MOV")
            }
        }

        // Only the rows in view exist; a long list scrolls and shows its scroll bar.
        function test_long_list() {
            const p = make()
            CloudRows.set(CloudState, rows(200))
            settle(p)
            const list = find(p, "upload_list")
            compare(list.count, 200)
            verify(list.contentItem.children.length < 40, "rows outside the view are not made")
            const bar = find(p, "scroll_bar")
            verify(bar.size < 1)
            compare(bar.x + bar.width, 348, "along the list's right edge")
            compare(list.itemAtIndex(150), null)
            list.positionViewAtIndex(150, ListView.Beginning)
            verify(list.itemAtIndex(150) !== null)
            compare(list.itemAtIndex(150).width, 344)
            // An unchanged refresh keeps the place in the list.
            const at = list.contentY
            CloudRows.set(CloudState, rows(200))
            compare(list.contentY, at)
        }

        function test_accessibility() {
            const p = make()
            compare(Probe.name(find(p, "cancel_all")), "Cancel all")
            compare(Probe.name(find(p, "settings_link")), "Cloud settings…")
            compare(Probe.name(find(p, "title")), "Cloud backup")
            compare(Probe.name(find(p, "status_detail")), "12 MB/s")
        }
    }
}
